// uninstall_plugin: deletes a plug-in's bundle folder by product name and drops its registry
// entry. Works on the local disk only, so it needs no session.

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_files.h"
#include "plugins/foreign_bundles.h"
#include "plugins/install_record.h"
#include "plugins/pending_change.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_lock.h"
#include "plugins/product_name.h"
#include "plugins/product_recovery.h"
#include "plugins/registry.h"

namespace fs = std::filesystem;

namespace varn {

std::expected<void, std::string> uninstall_plugin(const CommandContext& context, const Plugin& plugin) {
    // Waits for an install of the same product, so a removal cannot delete a half-placed bundle.
    auto product = lock_product(context.locations.data_dir, plugin.product);
    if (!product)
        return std::unexpected(product.error());
    const BundleNames& names = product->names;

    const Locations& locations = context.locations;
    const fs::path bundle = locations.vst3_dir / path_from_utf8(names.bundle);
    const fs::path aside = locations.vst3_dir / path_from_utf8(names.aside);
    // A kept-aside bundle or a staging folder that an install left is part of what goes.
    Disk& disk = context.disk;
    auto recovered = recover_product(disk, locations, names);
    if (!recovered)
        return recovered;
    // A bundle that another slug's install put there (the same product under two slugs) is that
    // slug's: only this slug's entry and records go.
    if (auto owner = recorded_owner(locations, names.bundle, plugin.slug);
        owner && owner->slug != plugin.slug) {
        auto recorded = change_registry(disk, locations.installed_path(),
                                        [&](InstalledRegistry& registry) { registry.erase(plugin.slug); });
        if (!recorded)
            return recorded;
        return forget_install(disk, locations, plugin.slug);
    }
    auto free = check_bundle_free(bundle, plugin.product);
    if (!free)
        return free;
    if (something_at(bundle)) {
        // Removing a plain file as a folder fails; report exactly that and touch nothing.
        std::error_code error;
        const fs::file_status status = fs::symlink_status(bundle, error);
        if (!fs::is_directory(status) && !fs::is_symlink(status))
            return remove_tree(disk, bundle);
    }

    // The bundle leaves its place in one rename, so a crash never leaves half of it where a host
    // would load it; a removal cut short is finished by the product's next install or removal.
    const fs::path record = pending_change_path(locations.data_dir, names.bundle);
    auto noted =
        write_pending_change(disk, record, PendingChange{plugin.slug, plugin.product, std::nullopt, false});
    if (!noted)
        return noted;
    if (something_at(bundle)) {
        auto moved = disk.rename(bundle, aside);
        if (!moved) {
            (void)remove_pending_change(disk, record);
            return moved;
        }
    }
    // Saved even when there was no entry: the file then holds what every later load sees.
    auto recorded = change_registry(disk, locations.installed_path(),
                                    [&](InstalledRegistry& registry) { registry.erase(plugin.slug); });
    if (!recorded)
        return recorded;
    if (something_at(aside)) {
        auto removed = remove_tree(disk, aside);
        if (!removed)
            return removed;
    }
    auto forgotten = forget_install(disk, locations, plugin.slug);
    if (!forgotten)
        return forgotten;
    return remove_pending_change(disk, record);
}

} // namespace varn
