#pragma once

#include <cstdint>
#include <span>

namespace varn::zip {

/// The CRC-32 of the archive format (the reflected IEEE polynomial), continued over `bytes`;
/// start with 0.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

} // namespace varn::zip
