#pragma once

#include "support/files.h"
#include "support/temp_folder.h"
#include "support/test_context.h"

#include <filesystem>
#include <map>
#include <string>

namespace varn::test {

/// Files below a folder by their relative path (with "/"), and their content.
using Tree = std::map<std::string, std::string>;

/// Writes every file of `tree` below `root`.
void write_tree(const std::filesystem::path& root, const Tree& tree);

/// Every file below `root`; a folder without files shows as its path followed by "/".
Tree read_tree(const std::filesystem::path& root);

} // namespace varn::test
