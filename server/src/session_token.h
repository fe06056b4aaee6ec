#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varn::server {

/// A new session token: 32 random bytes as URL-safe base64 text without padding (43 characters).
[[nodiscard]] std::expected<std::string, std::string> new_session_token();

/// The form in which a token is stored and looked up: its SHA-256 digest as lower-case hex. The
/// token itself is never stored, so the database alone cannot be used to act as a user.
std::string token_digest(std::string_view token);

} // namespace varn::server
