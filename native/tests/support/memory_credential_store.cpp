#include "support/memory_credential_store.h"

namespace varn::test {

MemoryCredentialStore::MemoryCredentialStore(std::string_view token) {
    (void)save_token(token);
}

std::optional<std::string> MemoryCredentialStore::read_secret() {
    const std::lock_guard guard(m_mutex);
    return m_secret;
}

std::expected<void, std::string> MemoryCredentialStore::write_secret(std::string_view secret) {
    const std::lock_guard guard(m_mutex);
    ++m_writes;
    if (m_save_failure) {
        return std::unexpected(*m_save_failure);
    }
    m_secret = std::string(secret);
    return {};
}

void MemoryCredentialStore::delete_secret() {
    const std::lock_guard guard(m_mutex);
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

int MemoryCredentialStore::writes() const {
    const std::lock_guard guard(m_mutex);
    return m_writes;
}

} // namespace varn::test
