#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varn {

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal characters, high nibble first.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

/// Whether a computed digest equals the expected one: same length, and every character the same
/// when ASCII letters are compared without regard to case. Nothing is trimmed.
bool digest_matches(std::string_view computed, std::string_view expected);

} // namespace varn
