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

CatalogView make_catalog_view(CatalogResp catalog, const InstalledRegistry& registry, std::string vst3_dir) {
    CatalogView view{std::move(catalog.account), {}, std::move(vst3_dir)};
    view.plugins.reserve(catalog.plugins.size());
    for (Plugin& plugin : catalog.plugins) {
        const auto recorded = registry.find(plugin.slug);
        const std::string* installed = recorded == registry.end() ? nullptr : &recorded->second;
        PluginView row;
        row.state = std::string(plugin_state(plugin.latest, installed));
        row.slug = std::move(plugin.slug);
        row.name = std::move(plugin.name);
        row.product = std::move(plugin.product);
        row.latest = std::move(plugin.latest);
        if (installed != nullptr)
            row.installed = *installed;
        row.is_free = plugin.is_free;
        view.plugins.push_back(std::move(row));
    }
    return view;
}

Json to_json(const PluginView& view) {
    Json object = Json::object();
    object["slug"] = view.slug;
    object["name"] = view.name;
    object["product"] = view.product;
    object["latest"] = view.latest ? to_json(*view.latest) : Json(nullptr);
    object["installed"] = view.installed ? Json(*view.installed) : Json(nullptr);
    object["state"] = view.state;
    object["is_free"] = view.is_free;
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
