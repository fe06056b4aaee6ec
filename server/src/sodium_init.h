#pragma once

#include <expected>
#include <string>

namespace varn::server {

/// Initialises libsodium once; safe to call from any thread and as often as needed.
[[nodiscard]] std::expected<void, std::string> ensure_sodium();

} // namespace varn::server
