#pragma once

#include <filesystem>

namespace varn {

/// Whether another program holds a file below `folder` (or `folder` itself) open so that it cannot
/// be deleted or moved: a DAW with a plug-in loaded keeps its DLL open that way on Windows. False
/// where open files can be deleted (Linux), for a missing folder, and for what cannot be checked.
bool files_in_use(const std::filesystem::path& folder);

} // namespace varn
