// check_for_update: whether a newer release of the hub itself has been published.

#include "plugins/hub_version.h"
#include "plugins/plugin_commands.h"
#include "service/hub_api.h"

namespace varn {

std::expected<Json, std::string> check_for_update(const CommandContext& context) {
    const auto release = HubApi(context).latest_release();
    if (!release)
        return std::unexpected(release.error().text);
    if (!*release || !is_newer_than_running((*release)->version)) {
        return Json(nullptr);
    }
    return to_json(**release);
}

} // namespace varn
