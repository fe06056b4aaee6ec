#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zip/zip_entry.h"

namespace varn::zip {

/// An entry's name as UTF-8. The raw bytes are UTF-8 when flag bit 11 is set; otherwise a
/// matching Unicode path extra field (0x7075) supplies the UTF-8 form, and failing that the bytes
/// are read as code page 437, the archive format's original character set.
std::string decode_entry_name(std::span<const std::uint8_t> raw, std::uint16_t flags,
                              std::span<const std::uint8_t> extra_fields);

/// Bytes in code page 437 as UTF-8.
std::string cp437_to_utf8(std::span<const std::uint8_t> bytes);

/// The entry's name in double quotes for an error text, with anything unprintable shown as '?'.
std::string quoted_name(const ZipEntry& entry);

} // namespace varn::zip
