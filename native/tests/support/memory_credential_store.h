#pragma once

#include "platform/credential_store.h"

#include <mutex>
#include <optional>
#include <string>

namespace varn::test {

/// A credential store in memory that keeps the entry's secret exactly as the platform stores do
/// (UTF-16LE bytes, the same size limit and the same unreadable-secret rules), for command tests
/// that need no Secret Service. Safe to use from several command tasks at once.
class MemoryCredentialStore final : public CredentialStore {
  public:
    MemoryCredentialStore() = default;
    /// Starts with `token` stored.
    explicit MemoryCredentialStore(std::string_view token);

    std::optional<std::string> read_token() override;
    std::expected<void, std::string> save_token(std::string_view token) override;
    void delete_token() override;

    /// Puts raw secret bytes into the entry, as another program might leave them (odd length,
    /// unpaired surrogates).
    void put_secret(std::string bytes);
    /// Whether an entry exists, readable or not.
    bool has_entry() const;
    /// Makes every later save fail with `text` after its deletion, as an unreachable store does.
    void fail_saves_with(std::string text);
    /// How many saves and deletions were asked for.
    int saves() const;
    int deletions() const;

  private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_secret;
    std::optional<std::string> m_save_failure;
    int m_saves = 0;
    int m_deletions = 0;
};

} // namespace varn::test
