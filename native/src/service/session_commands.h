#pragma once

#include "service/command_context.h"
#include "service/records.h"

#include <expected>
#include <optional>
#include <string>

namespace varn {

/// The answer of every command that needs a session when no token is stored.
inline constexpr const char* not_signed_in_text = "Not signed in.";

/// The stored token, read under the session commands' store lock, so that it is never read in the
/// moment between a sign-in's removal of the old entry and its write of the new one.
[[nodiscard]] std::optional<std::string> read_session_token(const CommandContext& context);

/// The stored token, or `not_signed_in_text` when there is none.
[[nodiscard]] std::expected<std::string, std::string> require_session_token(const CommandContext& context);

/// Logs in, stores the received token, and answers the account.
[[nodiscard]] std::expected<Account, std::string>
sign_in(const CommandContext& context, const std::string& email, const std::string& password);

/// The stored session's account, or nothing when no token is stored or the service refused it
/// with 401 (the token is then deleted).
[[nodiscard]] std::expected<std::optional<Account>, std::string>
restore_session(const CommandContext& context);

/// Tells the service (ignoring the outcome), then deletes the token. Never fails.
void sign_out(const CommandContext& context);

} // namespace varn
