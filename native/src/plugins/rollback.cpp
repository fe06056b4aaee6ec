// rollback_plugin: puts the version that the last install replaced back in place.

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_files.h"
#include "plugins/bundle_placement.h"
#include "plugins/foreign_bundles.h"
#include "plugins/foreign_change.h"
#include "plugins/install_record.h"
#include "plugins/pending_change.h"
#include "plugins/plugin_commands.h"
#include "plugins/previous_version.h"
#include "plugins/product_lock.h"
#include "plugins/product_name.h"
#include "plugins/product_recovery.h"
#include "plugins/registry.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace varn {

std::string no_previous_text(const std::string& product) {
    return "No previous version of " + product + " is kept.";
}

std::expected<std::optional<std::string>, std::string> rollback_plugin(const CommandContext& context,
                                                                       const Plugin& plugin) {
    auto product = lock_product(context.locations.data_dir, plugin.product);
    if (!product)
        return std::unexpected(product.error());
    const BundleNames& names = product->names;

    const Locations& locations = context.locations;
    Disk& disk = context.disk;
    auto recovered = recover_product(disk, locations, names);
    if (!recovered)
        return std::unexpected(recovered.error());
    const std::optional<PreviousVersion> previous = find_previous(locations, plugin.slug, names.bundle);
    // Without a version of its own kept, what comes back is the bundle that an install put aside
    // because the hub had not installed it.
    const std::optional<ForeignBundle> foreign =
        previous ? std::nullopt : newest_foreign(locations, names.bundle);
    if (!previous && !foreign)
        return std::unexpected(no_previous_text(plugin.product));
    const std::optional<std::string> restored_version = previous ? std::optional(previous->version)
                                                        : foreign->owner
                                                            ? std::optional(foreign->owner->version)
                                                            : std::nullopt;
    const fs::path bundle = locations.vst3_dir / path_from_utf8(names.bundle);
    const fs::path aside = locations.vst3_dir / path_from_utf8(names.aside);
    auto free = check_bundle_free(bundle, plugin.product);
    if (!free)
        return std::unexpected(free.error());

    // The same safe swap as an install's, finished or undone the same way after a crash.
    const fs::path change_record = pending_change_path(locations.data_dir, names.bundle);
    PendingChange change{plugin.slug, plugin.product, restored_version.value_or(""), something_at(bundle),
                         registered_version(locations.installed_path(), plugin.slug)};
    if (foreign)
        change.restores_foreign = foreign->number;
    auto noted = plan_foreign_keep(disk, locations, names.bundle, bundle, change);
    if (noted)
        noted = write_pending_change(disk, change_record, change);
    if (!noted) {
        drop_foreign_plan(disk, locations, names.bundle, change);
        return std::unexpected(noted.error());
    }
    // The kept version may lie on another volume than the VST3 folder, and then it is copied.
    const auto note_copy = [&] {
        change.copying = true;
        return write_pending_change(disk, change_record, change);
    };
    const fs::path copy = locations.vst3_dir / path_from_utf8(names.copy);
    auto placed =
        place_bundle(disk, {previous ? previous->bundle : foreign->bundle, bundle, aside, copy}, note_copy);
    if (!placed) {
        (void)remove_pending_change(disk, change_record);
        drop_foreign_plan(disk, locations, names.bundle, change);
        return std::unexpected(placed.error());
    }
    std::optional<std::string> replaced_version;
    auto recorded = change_registry(disk, locations.installed_path(), [&](InstalledRegistry& registry) {
        if (auto entry = registry.find(plugin.slug); entry != registry.end())
            replaced_version = entry->second;
        record_in_registry(locations, change, names.bundle, registry);
    });
    if (!recorded)
        return std::unexpected(recorded.error());
    auto settled = settle_foreign(disk, locations, change, names.bundle, aside);
    if (!settled)
        return std::unexpected(foreign_not_kept_text(plugin.product, settled.error()));

    // The version that was in place becomes the one kept, so a second rollback undoes the first.
    const fs::path record_path = install_record_path(locations, plugin.slug);
    const std::optional<InstallRecord> replaced_record = load_install_record(record_path);
    std::expected<void, std::string> kept = forget_previous(disk, locations, plugin.slug);
    if (kept && !change.keeps_foreign && something_at(aside) && replaced_version) {
        kept = keep_as_previous(disk, locations, plugin.slug, *replaced_version, aside, names.bundle,
                                replaced_record);
    }
    if (!kept)
        std::fprintf(stderr, "The replaced version of %s could not be kept: %s\n", plugin.product.c_str(),
                     kept.error().c_str());
    (void)discard_tree(disk, aside, locations.vst3_dir / path_from_utf8(names.staging));
    // Rolled back, the plug-in is pinned, so that Update all does not undo it.
    if (previous && previous->record)
        (void)save_install_record(disk, record_path, as_pinned(*previous->record));
    else
        (void)disk.remove(record_path);
    auto settled_change = remove_pending_change(disk, change_record);
    if (!settled_change)
        return std::unexpected(settled_change.error());
    return restored_version;
}

} // namespace varn
