// uninstall_plugin: deletes a plug-in's bundle folder by product name and drops its registry
// entry. Works on the local disk only, so it needs no session.

#include "base/utf8.h"
#include "plugins/bundle_files.h"
#include "plugins/bundle_placement.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_lock.h"
#include "plugins/product_name.h"
#include "plugins/registry.h"

namespace fs = std::filesystem;

namespace varn {

std::expected<void, std::string> uninstall_plugin(const CommandContext& context, const Plugin& plugin) {
    auto names = bundle_names_for(plugin.product);
    if (!names)
        return std::unexpected(names.error());
    // Waits for an install of the same product, so a removal cannot delete a half-placed bundle.
    auto product_lock = ProductLock::acquire(context.locations.data_dir, names->bundle, plugin.product);
    if (!product_lock)
        return std::unexpected(product_lock.error());

    const fs::path& vst3_dir = context.locations.vst3_dir;
    const fs::path bundle = vst3_dir / path_from_utf8(names->bundle);
    // A kept-aside bundle or a staging folder that an install left is part of what goes.
    auto recovered = recover_leftovers(vst3_dir, *names);
    if (!recovered)
        return recovered;
    auto free = check_bundle_free(bundle, plugin.product);
    if (!free)
        return free;
    std::error_code error;
    if (fs::exists(bundle, error)) {
        auto removed = remove_tree(bundle);
        if (!removed)
            return removed;
    }
    // Saved even when there was no entry: the file then holds what every later load sees.
    return change_registry(context.locations.installed_path(),
                           [&](InstalledRegistry& registry) { registry.erase(plugin.slug); });
}

} // namespace varn
