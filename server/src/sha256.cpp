#include "sha256.h"

#include "sodium_init.h"

#include <array>

namespace varn::server {

Sha256::Sha256() : m_state{} {
    // Hashing works even when no random source is usable, so a failed initialisation is no
    // reason to refuse a digest.
    (void)ensure_sodium();
    crypto_hash_sha256_init(&m_state);
}

void Sha256::update(std::string_view bytes) {
    crypto_hash_sha256_update(&m_state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Sha256::finish_hex() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&m_state, digest.data());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.pop_back();
    return hex;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish_hex();
}

} // namespace varn::server
