#include "plugins/plugin_commands.h"

// Placeholder until plug-in management lands: the commands answer an honest error.

namespace varn {

namespace {
const char* const not_built = "Plug-in management is not available in this build yet.";
}

std::expected<Json, std::string> fetch_catalog(const CommandContext&) { return std::unexpected(not_built); }

std::expected<std::string, std::string> install_plugin(const CommandContext&, const Plugin&) {
    return std::unexpected(not_built);
}

std::expected<Json, std::string> check_for_update(const CommandContext&) { return std::unexpected(not_built); }

} // namespace varn
