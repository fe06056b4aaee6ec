#pragma once

#include <string>

namespace varn::test {

// The texts that the platform gives for the file-system errors the tests provoke. The numbers and
// wording are the system's own: ENOTDIR and ENOENT on Linux, ERROR_DIRECTORY and
// ERROR_FILE_NOT_FOUND on Windows.

/// A plain file stands where a folder is needed.
std::string not_a_folder_text();

/// Nothing is at the path.
std::string nothing_there_text();

} // namespace varn::test
