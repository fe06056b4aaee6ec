#pragma once

#include "database.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace varn::server {

struct AccountRecord {
    std::int64_t id = 0;
    std::string email;
    std::string display_name;
};

/// An account with the stored Argon2id hash, for checking a sign-in.
struct StoredLogin {
    AccountRecord account;
    std::string password_hash;
};

/// Accounts and their sessions. Sessions are keyed by the token's digest; the token itself is
/// never passed to the store.
class AccountStore {
  public:
    explicit AccountStore(Database& database) : m_database(&database) {}

    /// Adds an account; fails for a malformed e-mail address or one that is already taken
    /// (addresses compare without regard to ASCII letter case).
    [[nodiscard]] std::expected<AccountRecord, std::string>
    add_account(std::string_view email, std::string_view display_name, std::string_view password_hash);

    [[nodiscard]] std::expected<std::optional<StoredLogin>, std::string> find_login(std::string_view email);

    [[nodiscard]] std::expected<void, std::string> add_session(std::int64_t account_id,
                                                               std::string_view digest,
                                                               std::string_view label,
                                                               std::string_view platform);
    /// The account whose session has this token digest, or nothing for an unknown or ended one.
    [[nodiscard]] std::expected<std::optional<AccountRecord>, std::string>
    session_account(std::string_view digest);
    /// Ends a session; false when there was none with this digest.
    [[nodiscard]] std::expected<bool, std::string> end_session(std::string_view digest);

  private:
    Database* m_database;
};

/// Whether a text looks like an e-mail address: one "@" with text on both sides, no white space
/// or control characters, at most 254 bytes.
bool is_plausible_email(std::string_view email);

} // namespace varn::server
