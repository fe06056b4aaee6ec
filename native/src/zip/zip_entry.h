#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "zip/zip_archive.h"

namespace varn::zip {

/// What an entry becomes on disk.
enum class EntryKind { File, Folder, Symlink };

/// The compression methods this reader decodes, by their number in the archive.
enum class Method : std::uint16_t {
    Stored = 0,
    Deflate = 8,
    Deflate64 = 9,
    Bzip2 = 12,
    Lzma = 14,
    Zstandard = 93,
    Xz = 95,
};

/// General-purpose flag bits that the reader looks at.
inline constexpr std::uint16_t flag_encrypted = 0x0001;
inline constexpr std::uint16_t flag_data_descriptor = 0x0008;
inline constexpr std::uint16_t flag_utf8_name = 0x0800;
/// The start of a local header, and the size of its fixed part (before the name and extra field).
inline constexpr std::uint32_t local_header_signature = 0x04034b50;
inline constexpr std::size_t local_header_size = 30;
/// The method number of AES-encrypted entries.
inline constexpr std::uint16_t method_aes = 99;

/// One entry of the central directory, checked against its local header.
struct ZipEntry {
    std::string name; ///< UTF-8, as the archive spells it (separators not yet interpreted)
    EntryKind kind = EntryKind::File;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::span<const std::uint8_t> data;    ///< the compressed bytes, inside the archive buffer
    std::uint64_t data_offset = 0;         ///< where `data` starts in the archive
    const ArchiveReader* reader = nullptr; ///< reads `data` too, when the archive has a reader

    [[nodiscard]] bool is_encrypted() const { return (flags & flag_encrypted) != 0 || method == method_aes; }

    [[nodiscard]] EntryIdentity identity() const {
        return {local_header_offset, method, crc32, compressed_size, uncompressed_size};
    }
};

} // namespace varn::zip
