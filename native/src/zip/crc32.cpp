#include "zip/crc32.h"

#include <isa-l/crc.h>

#include <algorithm>

namespace varn::zip {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // The library takes a 64-bit length, but a span may be larger still on some platforms.
    constexpr std::size_t step = std::size_t{1} << 30;
    for (std::size_t offset = 0; offset < bytes.size(); offset += step) {
        const std::size_t length = std::min(step, bytes.size() - offset);
        crc = crc32_gzip_refl(crc, bytes.data() + offset, length);
    }
    return crc;
}

} // namespace varn::zip
