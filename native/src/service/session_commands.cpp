#include "service/session_commands.h"

// Placeholder until the hub API client lands: the commands answer an honest error.

namespace varn {

namespace {
const char* const not_built = "Signing in is not available in this build yet.";
}

std::expected<Account, std::string> sign_in(const CommandContext&, const std::string&, const std::string&) {
    return std::unexpected(not_built);
}

std::expected<std::optional<Account>, std::string> restore_session(const CommandContext&) {
    return std::unexpected(not_built);
}

void sign_out(const CommandContext&) {}

} // namespace varn
