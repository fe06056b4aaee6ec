/*
 * Draws session tokens from libsodium's random source and hashes them for lookup, keeping no state
 * between calls.
 */
#include "session_token.h"

#include "sha256.h"
#include "sodium_init.h"

#include <sodium.h>

#include <array>

namespace varn::server {

namespace {
constexpr std::size_t token_bytes = 32;
}

std::expected<std::string, std::string> new_session_token() {
    if (auto ready = ensure_sodium(); !ready) {
        return std::unexpected(ready.error());
    }
    std::array<unsigned char, token_bytes> random{};
    randombytes_buf(random.data(), random.size());
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes a terminating null: 44 for 32 bytes, which the resize below cuts
    // to 43.
    std::string text(sodium_base64_ENCODED_LEN(token_bytes, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), random.data(), random.size(), variant);
    // Wipes the raw bytes so no second copy stays on the stack.
    sodium_memzero(random.data(), random.size());
    text.resize(text.find('\0'));
    return text;
}

std::string token_digest(std::string_view token) {
    return sha256_hex(token);
}

} // namespace varn::server
