#pragma once

#include "platform/credential_store.h"

#include <memory>
#include <string>

namespace varn {

/// What every command body may use besides the disk and the environment. Production passes the
/// platform's credential store and the built-in root certificates; tests pass their own.
struct CommandContext {
    std::shared_ptr<CredentialStore> credentials;
    /// PEM bundle of the root certificates that service connections are verified against.
    std::string ca_roots_pem;
};

} // namespace varn
