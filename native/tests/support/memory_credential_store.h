#pragma once

#include "platform/credential_store.h"

#include <mutex>
#include <optional>
#include <string>

namespace varn::test {

/// A credential store in memory for command tests that need no Secret Service. It keeps the
/// entry's secret bytes; the token rules (encoding, size limit, unreadable secrets) are the shared
/// ones of CredentialStore. Safe to use from several command tasks at once.
class MemoryCredentialStore final : public CredentialStore {
  public:
    MemoryCredentialStore() = default;
    /// Starts with `token` stored.
    explicit MemoryCredentialStore(std::string_view token);

    /// Puts raw secret bytes into the entry, as another program might leave them (odd length,
    /// unpaired surrogates).
    void put_secret(std::string bytes);
    /// Whether an entry exists, readable or not.
    bool has_entry() const;
    /// Makes every later write fail with `text`, as an unreachable store does.
    void fail_saves_with(std::string text);
    /// How many entries were written.
    int writes() const;

  protected:
    std::optional<std::string> read_secret() override;
    std::expected<void, std::string> write_secret(std::string_view secret) override;
    void delete_secret() override;

  private:
    mutable std::mutex m_mutex;
    std::optional<std::string> m_secret;
    std::optional<std::string> m_save_failure;
    int m_writes = 0;
};

} // namespace varn::test
