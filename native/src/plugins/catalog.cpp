// fetch_catalog: the signed-in user's catalogue merged with the registry of installed plug-ins.

#include "app/app_paths.h"
#include "base/identity.h"
#include "base/system_text.h"
#include "plugins/catalog_view.h"
#include "plugins/plugin_commands.h"
#include "plugins/registry.h"
#include "service/hub_client.h"
#include "service/session_commands.h"

namespace varn {

std::expected<Json, std::string> fetch_catalog(const CommandContext& context) {
    const std::optional<std::string> token = read_session_token(context);
    if (!token)
        return std::unexpected("Not signed in.");

    const HubRequest request{
        HttpMethod::Get, "catalog", {{"platform", std::string(identity::platform_tag)}}, token, std::nullopt};
    auto response = HubClient(context.ca_roots_pem).send(request);
    if (!response)
        return std::unexpected(response.error());
    // No status has a meaning of its own here; a 401 leaves the stored token alone.
    auto catalog = decode_success<CatalogResp>(*response, decode_catalog_resp);
    if (!catalog)
        return std::unexpected(catalog.error());

    // Read only after the answer arrived, so the states are as fresh as they can be.
    const InstalledRegistry registry = load_registry();
    return to_json(make_catalog_view(std::move(*catalog), registry, path_to_text(AppPaths::vst3_dir())));
}

} // namespace varn
