#pragma once

#include <string>

// The Windows Credential Manager entry behind CredentialStore, as far as its tests need to see it.

namespace varn::windows_credential {

/// The entry's user name; the target name is this, a full stop, and the application identifier.
inline constexpr const char* user_name = "device-token";

/// The entry's target name, "device-token.com.ombrel.varnhub".
std::wstring target_name();

/// The user-facing text for writing the entry failing with Windows error `code`.
std::string write_error_text(unsigned long code);

} // namespace varn::windows_credential
