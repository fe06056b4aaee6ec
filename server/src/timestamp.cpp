/*
 * Formats the system clock as UTC text.
 */
#include "timestamp.h"

#include <array>
#include <ctime>

namespace varn::server {

std::string utc_timestamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // Fills the caller's own struct, so threads share no static buffer.
    gmtime_r(&now, &parts);
    std::array<char, 32> text{};
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text.data(), length);
}

} // namespace varn::server
