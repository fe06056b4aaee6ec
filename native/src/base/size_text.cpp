#include "base/size_text.h"

namespace varn {

std::string size_text(std::uint64_t bytes) {
    // Worked out in integers: the page rounds the exact quotient (an exact tie up), which
    // printf's "%.1f" does not (it rounds a tie to even).
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    const std::uint64_t tenths = bytes / mebibyte * 10 + (bytes % mebibyte * 10 + mebibyte / 2) / mebibyte;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

} // namespace varn
