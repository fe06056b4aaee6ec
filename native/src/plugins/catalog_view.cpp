/*
 * Joins the service's catalogue with the registry of installed versions and turns the result into
 * JSON for the page. make_catalog_view goes through the entries once, looks each slug up in the
 * registry and has plugin_state choose the state; the to_json overloads then write the view, the
 * outer one calling the inner for each row. Nothing here reads the disk or keeps anything between
 * calls.
 */
#include "plugins/catalog_view.h"

namespace varn {

std::string_view plugin_state(const std::optional<Latest>& latest, const std::string* installed) {
    if (!latest)
        return "unavailable";
    if (installed == nullptr)
        return "install";
    if (*installed == latest->version)
        return "current";
    return "update";
}

CatalogView make_catalog_view(CatalogResp catalog, const InstalledRegistry& registry,
                              const std::set<std::string>& pinned, std::string vst3_dir) {
    CatalogView view{std::move(catalog.account), {}, std::move(vst3_dir)};
    view.plugins.reserve(catalog.plugins.size());
    for (Plugin& plugin : catalog.plugins) {
        const auto recorded = registry.find(plugin.slug);
        const std::string* installed = recorded == registry.end() ? nullptr : &recorded->second;
        // Worked out before the row is built, as is the pin: push_back moves `plugin` away, and
        // its slug and latest build cannot be relied on after that.
        std::string state(plugin_state(plugin.latest, installed));
        const bool pins = installed != nullptr && pinned.contains(plugin.slug);
        view.plugins.push_back(PluginView{
            std::move(plugin), installed ? std::optional(*installed) : std::nullopt, std::move(state), pins});
    }
    return view;
}

Json to_json(const PluginView& view) {
    // The page has always had the row's own members between the entry's last two.
    Json object = to_json(view.plugin);
    // Taken out and set again further down, since assigning to a key that is still there would
    // leave it in its old place.
    object.erase("is_free");
    object["installed"] = view.installed ? Json(*view.installed) : Json(nullptr);
    object["state"] = view.state;
    object["is_free"] = view.plugin.is_free;
    // Added after the others, so that a reader of the older rows finds them where they were.
    object["pinned"] = view.pinned;
    return object;
}

Json to_json(const CatalogView& view) {
    Json object = Json::object();
    object["account"] = to_json(view.account);
    Json rows = Json::array();
    for (const PluginView& row : view.plugins) {
        rows.push_back(to_json(row));
    }
    object["plugins"] = std::move(rows);
    object["vst3_dir"] = view.vst3_dir;
    return object;
}

} // namespace varn
