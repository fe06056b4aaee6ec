#pragma once

#include <expected>
#include <string>

namespace varn {

inline constexpr const char* only_https_text = "Only https URLs are permitted.";

/// Opens an https URL with the system's default handler; anything not starting with exactly
/// "https://" is refused with `only_https_text` and nothing is opened.
[[nodiscard]] std::expected<void, std::string> open_url(const std::string& url);

} // namespace varn
