#include "support/test_context.h"

#include "app/hub_commands.h"
#include "base/strict_json.h"
#include "support/test_hub.h"

namespace varn::test {

TempLocations::TempLocations(std::string api_base)
    : m_locations{std::move(api_base), m_folder.path() / "config" / "VARN Hub",
                  m_folder.path() / "data" / "Programs" / "Common" / "VST3",
                  m_folder.path() / "data" / "VARN Hub"} {}

CommandContext hub_context(std::shared_ptr<CredentialStore> store, const TestHub& hub, Locations locations) {
    locations.api_base = hub.base_url();
    return CommandContext{std::move(store), hub.ca_pem(), std::move(locations), {}};
}

CommandOutcome call_command(const CommandContext& context, const std::string& command,
                            const std::string& args_json) {
    auto args = parse_strict_json(args_json);
    if (!args)
        return std::unexpected("test arguments are not JSON: " + args.error().reason);
    TaskRunner runner;
    CommandBridge bridge([context] { return context; }, hub_commands(), runner);
    return bridge.call(command, std::move(*args));
}

} // namespace varn::test
