#include "support/memory_credential_store.h"

#include "service/token_secret.h"

namespace varn::test {

MemoryCredentialStore::MemoryCredentialStore(std::string_view token) {
    m_secret = encode_token_secret(token).value();
}

std::optional<std::string> MemoryCredentialStore::read_token() {
    const std::lock_guard guard(m_mutex);
    return m_secret ? decode_token_secret(*m_secret) : std::nullopt;
}

std::expected<void, std::string> MemoryCredentialStore::save_token(std::string_view token) {
    const std::lock_guard guard(m_mutex);
    ++m_saves;
    m_secret.reset();
    auto secret = encode_token_secret(token);
    if (!secret) {
        return std::unexpected(std::move(secret.error()));
    }
    if (m_save_failure) {
        return std::unexpected(*m_save_failure);
    }
    m_secret = std::move(*secret);
    return {};
}

void MemoryCredentialStore::delete_token() {
    const std::lock_guard guard(m_mutex);
    ++m_deletions;
    m_secret.reset();
}

void MemoryCredentialStore::put_secret(std::string bytes) {
    const std::lock_guard guard(m_mutex);
    m_secret = std::move(bytes);
}

bool MemoryCredentialStore::has_entry() const {
    const std::lock_guard guard(m_mutex);
    return m_secret.has_value();
}

void MemoryCredentialStore::fail_saves_with(std::string text) {
    const std::lock_guard guard(m_mutex);
    m_save_failure = std::move(text);
}

int MemoryCredentialStore::saves() const {
    const std::lock_guard guard(m_mutex);
    return m_saves;
}

int MemoryCredentialStore::deletions() const {
    const std::lock_guard guard(m_mutex);
    return m_deletions;
}

} // namespace varn::test
