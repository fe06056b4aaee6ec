#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn::test {

/// Entries of a test archive in the order they are written: a name ending in "/" is a folder; a
/// name starting with `link_prefix` is a symbolic link (named by the rest) to its data.
inline constexpr std::string_view link_prefix = "link:";
/// Entries of a test archive in the order they are written.
using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;

/// A ZIP archive of stored (uncompressed) entries, made on Unix with UTF-8 names.
std::string stored_zip(const ArchiveEntries& entries);

/// The bytes of a string, as the installer takes a download.
std::span<const std::uint8_t> bytes_of(const std::string& text);

} // namespace varn::test
