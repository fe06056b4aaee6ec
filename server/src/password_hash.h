#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace varn::server {

/// Hashes a password with Argon2id (libsodium's interactive limits) into the self-describing
/// text form that `verify_password` reads back; the salt is random and part of that text.
[[nodiscard]] std::expected<std::string, std::string> hash_password(std::string_view password);

/// Whether `password` matches a stored hash. A malformed hash never matches.
bool verify_password(std::string_view stored_hash, std::string_view password);

} // namespace varn::server
