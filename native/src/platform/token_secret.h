#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

// The session token as the credential entry's secret: its UTF-16 little-endian code units without
// a terminator. Every platform's store keeps these exact bytes, so the size limit and the rules for
// unreadable secrets are the same everywhere.

/// The largest secret the entry may hold, in bytes (1,280 UTF-16 code units).
inline constexpr std::size_t max_token_secret_bytes = 2560;

/// The text for a token whose secret would exceed `max_token_secret_bytes`.
inline constexpr const char* token_too_long_text =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

/// The secret bytes for `token` (UTF-8; an invalid sequence becomes U+FFFD), or the over-limit
/// text when they would exceed `max_token_secret_bytes`.
[[nodiscard]] std::expected<std::string, std::string> encode_token_secret(std::string_view token);

/// The token held in `secret`, as UTF-8; nothing when the byte count is odd or the code units are
/// not valid UTF-16 (an unpaired surrogate).
[[nodiscard]] std::optional<std::string> decode_token_secret(std::string_view secret);

} // namespace varn
