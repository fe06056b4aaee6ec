/*
 * Creates and checks password hashes with libsodium, which is made ready before each use.
 */
#include "password_hash.h"

#include "sodium_init.h"

#include <sodium.h>

namespace varn::server {

std::expected<std::string, std::string> hash_password(std::string_view password) {
    if (auto ready = ensure_sodium(); !ready) {
        return std::unexpected(ready.error());
    }
    std::string hash(crypto_pwhash_STRBYTES, '\0');
    if (crypto_pwhash_str(hash.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::unexpected("Not enough memory to hash the password.");
    }
    // The buffer has the largest possible size and is filled up with zeros, so the text is cut at
    // the first one.
    hash.resize(hash.find('\0'));
    return hash;
}

bool verify_password(std::string_view stored_hash, std::string_view password) {
    // The limit counts the closing zero, so a longer text cannot be a valid hash.
    if (!ensure_sodium() || stored_hash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    // libsodium reads the stored text as a C string.
    std::string terminated(stored_hash);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

} // namespace varn::server
