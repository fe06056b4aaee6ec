// check_for_update: whether a newer release of the hub itself has been published.

#include "base/identity.h"
#include "plugins/plugin_commands.h"
#include "plugins/update_info.h"
#include "service/hub_client.h"

namespace varn {

std::expected<Json, std::string> check_for_update(const CommandContext& context) {
    // No session: the check works signed out too.
    const HubRequest request{HttpMethod::Get,
                             "update",
                             {{"platform", std::string(identity::platform_tag)}},
                             std::nullopt,
                             std::nullopt};
    auto response = HubClient(context.ca_roots_pem).send(request);
    if (!response)
        return std::unexpected(response.error());
    if (response->status == 404) {
        return Json(nullptr); // nothing published for this platform
    }
    auto info = decode_success<UpdateInfo>(*response, decode_update_info);
    if (!info)
        return std::unexpected(info.error());
    if (!is_newer_than_running(info->version)) {
        return Json(nullptr);
    }
    return to_json(*info);
}

} // namespace varn
