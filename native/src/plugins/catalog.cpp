// fetch_catalog: the signed-in user's catalogue merged with the registry of installed plug-ins.

#include "base/system_text.h"
#include "plugins/catalog_view.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_recovery.h"
#include "plugins/registry.h"
#include "service/hub_api.h"
#include "service/session_commands.h"

namespace varn {

std::expected<Json, std::string> fetch_catalog(const CommandContext& context) {
    const auto token = require_session_token(context);
    if (!token)
        return std::unexpected(token.error());
    // No status has a meaning of its own here; a 401 leaves the stored token alone.
    auto catalog = HubApi(context).catalog(*token);
    if (!catalog)
        return std::unexpected(std::move(catalog.error().text));

    // Read only after the answer arrived, so the states are as fresh as they can be, and after
    // changes that a crash cut short were finished, so they are the states on disk.
    recover_cut_short_changes(context.locations);
    auto registry = read_registry(context.locations.installed_path());
    if (!registry)
        return std::unexpected(std::move(registry.error()));
    return to_json(
        make_catalog_view(std::move(*catalog), *registry, path_to_text(context.locations.vst3_dir)));
}

} // namespace varn
