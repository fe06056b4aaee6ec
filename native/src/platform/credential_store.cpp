#include "platform/credential_store.h"

#include "platform/token_secret.h"

namespace varn {

std::optional<std::string> CredentialStore::read_token() {
    const auto secret = read_secret();
    return secret ? decode_token_secret(*secret) : std::nullopt;
}

std::expected<void, std::string> CredentialStore::save_token(std::string_view token) {
    // The old entry goes first, even when the new token turns out too long: a failed sign-in never
    // leaves the previous session behind.
    delete_secret();
    auto secret = encode_token_secret(token);
    if (!secret) {
        return std::unexpected(std::move(secret.error()));
    }
    return write_secret(*secret);
}

void CredentialStore::delete_token() {
    delete_secret();
}

std::string unreachable_store_text(std::string_view reason) {
    return "Couldn't access platform secure storage: " + std::string(reason);
}

std::string store_failure_text(std::string_view reason) {
    return "Platform secure storage failure: " + std::string(reason);
}

} // namespace varn
