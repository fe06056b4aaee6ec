#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// The one credential entry that holds the session token (service "com.ombrel.varnhub", user
/// "device-token"). Its rules are the same on every platform and live here: the secret is the
/// token's UTF-16LE code units, at most `max_token_secret_bytes` of them, and a save deletes any
/// old entry first. A backend supplies only the three raw calls on the entry; every call opens the
/// entry afresh and nothing is cached.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    /// The stored token, or nothing: a missing entry, an unreachable store and a secret that is not
    /// valid UTF-16 all read as nothing.
    [[nodiscard]] std::optional<std::string> read_token();

    /// Deletes any existing entry (ignoring failures), checks the size limit, then writes `token`.
    /// The error is the size limit's text or the user-facing text of the store's failure.
    [[nodiscard]] std::expected<void, std::string> save_token(std::string_view token);

    /// Deletes the entry; every failure, a missing entry included, is ignored.
    void delete_token();

  protected:
    /// The entry's secret bytes, or nothing when there is no entry or the store cannot be read.
    virtual std::optional<std::string> read_secret() = 0;
    /// Writes the entry with `secret` as its bytes. The error is the store's failure text.
    virtual std::expected<void, std::string> write_secret(std::string_view secret) = 0;
    /// Deletes the entry, ignoring every failure.
    virtual void delete_secret() = 0;
};

/// A store's failure text when the store cannot be reached at all (no service, locked, no session).
std::string unreachable_store_text(std::string_view reason);

/// A store's failure text for any other failure.
std::string store_failure_text(std::string_view reason);

/// The credential store of the platform the program runs on.
std::shared_ptr<CredentialStore> make_platform_credential_store();

} // namespace varn
