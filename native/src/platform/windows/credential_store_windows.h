#pragma once

#include <cstddef>
#include <string>

// The Windows Credential Manager entry behind CredentialStore, as far as its tests need to see it.

namespace varn::windows_credential {

/// The entry's user name; the target name is this, a full stop, and the application identifier.
inline constexpr const char* user_name = "device-token";

/// The largest secret the entry may hold, in bytes: 1,280 UTF-16 code units. Checked by us before
/// writing, since headers disagree about the system's own limit.
inline constexpr std::size_t max_secret_bytes = 2560;

/// The text for a token whose secret would exceed `max_secret_bytes`.
inline constexpr const char* over_limit_text =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

/// The entry's target name, "device-token.com.ombrel.varnhub".
std::wstring target_name();

/// The user-facing text for writing the entry failing with Windows error `code`.
std::string write_error_text(unsigned long code);

} // namespace varn::windows_credential
