// pin_plugin: keeps a plug-in at the version in place, in the record of its install, so that Update
// all passes it by until it is unpinned or installed again.

#include "plugins/pins.h"

#include "plugins/install_record.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_lock.h"

namespace varn {

namespace {

// The plug-in's name in the catalogue kept from the last load, for the texts; the slug when that
// catalogue does not have it.
std::string kept_name(const CommandContext& context, const std::string& slug) {
    const auto kept = cached_catalog(context);
    if (!kept || !kept->is_object())
        return slug;
    for (const Json& row : kept->at("catalog").at("plugins")) {
        if (row.value("slug", Json()) == slug && row.value("name", Json()).is_string())
            return row["name"].get<std::string>();
    }
    return slug;
}

// "Prism EQ cannot be pinned: the hub did not install it."
std::string not_pinnable_text(const std::string& name) {
    return name + " cannot be pinned: the hub did not install it.";
}

} // namespace

std::set<std::string> pinned_slugs(const Locations& locations, const InstalledRegistry& registry) {
    std::set<std::string> pinned;
    for (const auto& [slug, version] : registry) {
        const auto record = load_install_record(install_record_path(locations, slug));
        if (record && record->pinned)
            pinned.insert(slug);
    }
    return pinned;
}

std::expected<void, std::string> pin_plugin(const CommandContext& context, const std::string& slug,
                                            bool pinned) {
    const auto not_installed = [&]() -> std::expected<void, std::string> {
        // What the hub did not install is never pinned, so unpinning it has nothing to do.
        if (!pinned)
            return {};
        return std::unexpected(not_pinnable_text(kept_name(context, slug)));
    };
    const Locations& locations = context.locations;
    const std::filesystem::path record_path = install_record_path(locations, slug);
    const auto unlocked = load_install_record(record_path);
    if (!unlocked || !registered_version(locations.installed_path(), slug))
        return not_installed();
    // Read again under the product's lock: an install or a roll-back may have put another record
    // in place meanwhile. A record's bundle is "PRODUCT.vst3" with the product as a folder name.
    const std::string& bundle = unlocked->bundle;
    auto lock = ProductLock::acquire(locations.data_dir, bundle, bundle.substr(0, bundle.size() - 5));
    if (!lock)
        return std::unexpected(lock.error());
    auto record = load_install_record(record_path);
    if (!record)
        return not_installed();
    if (record->pinned == pinned)
        return {};
    record->pinned = pinned;
    return save_install_record(context.disk, record_path, *record);
}

} // namespace varn
