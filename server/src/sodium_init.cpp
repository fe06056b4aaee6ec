#include "sodium_init.h"

#include <sodium.h>

namespace varn::server {

std::expected<void, std::string> ensure_sodium() {
    // sodium_init is idempotent and thread-safe; it fails only when no random source is usable.
    if (sodium_init() < 0) {
        return std::unexpected("The cryptography library could not be initialised.");
    }
    return {};
}

} // namespace varn::server
