#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace varn::zip {

/// Where the central directory lies and how many records it holds.
struct DirectoryLocation {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
};

/// The text for an archive whose structure is broken: "The ZIP archive is damaged: DETAIL.".
std::string damaged_archive_text(const std::string& detail);

/// Finds the end of central directory record (and the ZIP64 end record it points to, when there
/// is one) and checks that the central directory it describes lies inside the archive.
[[nodiscard]] std::expected<DirectoryLocation, std::string>
locate_central_directory(std::span<const std::uint8_t> archive);

} // namespace varn::zip
