#pragma once

// Fixtures shared by the ZIP reader's tests: a temporary folder, content generators, running
// the archive tools installed here, and reading back what an extraction wrote.

#include "support/files.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varn::zip::testing {

using test::read_file;
using test::TempFolder;
using test::write_file;

/// Bytes that compress like program code and resources: runs of text, repeats near and far,
/// and random stretches. The same seed gives the same bytes.
std::string mixed_content(std::size_t size, std::uint32_t seed);

/// Random bytes that do not compress.
std::string random_bytes(std::size_t size, std::uint32_t seed);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

/// Runs a shell command in `folder` with its output discarded; true when it exits with 0.
bool run_in(const std::filesystem::path& folder, const std::string& command);

/// Every file, folder and link beneath `root` by relative path: files map to their content,
/// folders to "<folder>", links to "-> destination".
std::map<std::string, std::string> tree_of(const std::filesystem::path& root);

/// Why a test of another program's archives does not run: the archive tools are POSIX programs
/// run through a shell, which Windows lacks; the Linux run reads the same tools' archives.
inline constexpr const char* no_archive_tools_reason =
    "the archive tools need a POSIX shell, which is not here";

/// Whether `tool` can be run: false where there is no POSIX shell at all (the test then skips);
/// where there is one but `tool` is missing, the test fails, since the project's set-up installs
/// every tool.
bool archive_tool_ready(const std::string& tool);

} // namespace varn::zip::testing
