#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "zip/zip_entry.h"

namespace varn::zip {

/// Reads the archive's central directory (ZIP64 records and fields included) and checks every
/// entry's local header against it: same method and name, same CRC-32 and sizes unless a data
/// descriptor follows the data, and data that lies before the central directory without
/// overlapping another entry. Fails with a text of the reader's own.
[[nodiscard]] std::expected<std::vector<ZipEntry>, std::string>
read_central_directory(std::span<const std::uint8_t> archive);

} // namespace varn::zip
