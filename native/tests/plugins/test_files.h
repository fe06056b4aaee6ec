#pragma once

#include "support/temp_folder.h"
#include "support/test_context.h"

#include <filesystem>
#include <map>
#include <string>

namespace varn::test {

/// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::filesystem::path& path);

/// Writes `bytes` to `path`, creating its folder.
void write_file(const std::filesystem::path& path, const std::string& bytes);

/// Files below a folder by their relative path (with "/"), and their content.
using Tree = std::map<std::string, std::string>;

/// Writes every file of `tree` below `root`.
void write_tree(const std::filesystem::path& root, const Tree& tree);

/// Every file below `root`; a folder without files shows as its path followed by "/".
Tree read_tree(const std::filesystem::path& root);

} // namespace varn::test
