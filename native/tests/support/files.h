#pragma once

#include <filesystem>
#include <string>

namespace varn::test {

/// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

/// Writes `bytes` to `path`, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& bytes);

} // namespace varn::test
