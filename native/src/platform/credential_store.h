#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// The one credential entry that holds the session token (service "com.ombrel.varnhub", user
/// "device-token"). Every call opens the entry afresh; nothing is cached.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;

    /// The stored token, or nothing: a missing entry, an unreachable store and a secret that is not
    /// valid UTF-16 all read as nothing.
    [[nodiscard]] virtual std::optional<std::string> read_token() = 0;

    /// Deletes any existing entry (ignoring failures), checks the size limit, then writes `token`.
    /// The error is the user-facing text of the store's failure.
    [[nodiscard]] virtual std::expected<void, std::string> save_token(std::string_view token) = 0;

    /// Deletes the entry; every failure, a missing entry included, is ignored.
    virtual void delete_token() = 0;
};

/// The credential store of the platform the program runs on.
std::shared_ptr<CredentialStore> make_platform_credential_store();

} // namespace varn
