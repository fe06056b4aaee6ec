#pragma once

#include <expected>
#include <string>

namespace varn {

/// Hands `url` to the system's default handler as one single value (never through a command
/// interpreter). The error is the system's description of the failure.
[[nodiscard]] std::expected<void, std::string> system_open_url(const std::string& url);

} // namespace varn
