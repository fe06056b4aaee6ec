#include "plugins/product_recovery.h"

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_files.h"
#include "plugins/foreign_change.h"
#include "plugins/install_record.h"
#include "plugins/pending_change.h"
#include "plugins/previous_version.h"
#include "plugins/product_lock.h"
#include "plugins/registry.h"

#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;

namespace varn {

namespace {

struct BundlePaths {
    std::string bundle_name;
    fs::path bundle;
    fs::path aside;
    fs::path staging;
    fs::path copy;
};

// What recovery does, decided from the change record and what is at the bundle's place and aside
// before anything is deleted.
enum class Decision {
    nothing,
    put_old_back,
    undo_copy,
    discard_aside,
    finish_install,
    finish_removal,
};

std::expected<void, std::string> remove_if_there(Disk& disk, const fs::path& path) {
    return something_at(path) ? remove_tree(disk, path) : std::expected<void, std::string>{};
}

// The bundle aside is the version the change replaced; it is kept as the previous version, as the
// install would have kept it, with its record. The new version's record was lost with the
// install (its digests were in memory) unless it had been saved; without it the bundle verifies
// as unrecorded.
// The new version's record was lost with the install (its digests were in memory) unless it had
// been saved; a record of another version is deleted, so that the bundle verifies as unrecorded.
void forget_stale_record(Disk& disk, const Locations& locations, const PendingChange& change) {
    const fs::path record_path = install_record_path(locations, change.slug);
    const std::optional<InstallRecord> record = load_install_record(record_path);
    if (!record || record->version != *change.version || change.restores_foreign)
        (void)disk.remove(record_path);
}

// The bundle aside is the version the change replaced; it is kept as the previous version, as the
// install would have kept it, with its record.
void keep_replaced_version(Disk& disk, const Locations& locations, const PendingChange& change,
                           const BundlePaths& paths) {
    const fs::path record_path = install_record_path(locations, change.slug);
    std::optional<InstallRecord> record = load_install_record(record_path);
    if (record && record->version == *change.version && !change.restores_foreign)
        return; // saved before the crash: the old bundle was already kept
    const bool replaced = change.replaced_version && *change.replaced_version != *change.version;
    if (replaced && something_at(paths.aside)) {
        if (record && record->version != *change.replaced_version)
            record.reset();
        auto kept = keep_as_previous(disk, locations, change.slug, *change.replaced_version, paths.aside,
                                     paths.bundle_name, record);
        if (!kept) {
            std::fprintf(stderr, "The previous version of %s could not be kept: %s\n", change.product.c_str(),
                         kept.error().c_str());
        }
    }
    forget_stale_record(disk, locations, change);
}

// The new bundle only ever arrives at its place whole, by a rename, after the old bundle (if any)
// went aside; the aside bundle is deleted only after the registry was saved. So the new bundle is
// in place exactly when something is at the bundle's place and the old one is aside or there was
// none. A copy under way with nothing in place yet was cut short before its rename: undone.
Decision decide(const std::optional<PendingChange>& change, const BundlePaths& paths) {
    const bool in_place = something_at(paths.bundle);
    const bool aside = something_at(paths.aside);
    if (!change) {
        if (!aside)
            return Decision::nothing;
        return in_place ? Decision::discard_aside : Decision::put_old_back;
    }
    if (!change->version)
        return Decision::finish_removal;
    if (in_place && (aside || !change->replaces))
        return Decision::finish_install;
    if (change->copying && !in_place)
        return Decision::undo_copy;
    return !in_place && aside ? Decision::put_old_back : Decision::nothing;
}

std::expected<void, std::string> finish_install(Disk& disk, const Locations& locations,
                                                const PendingChange& change, const BundlePaths& paths) {
    auto recorded = change_registry(disk, locations.installed_path(), [&](InstalledRegistry& registry) {
        record_in_registry(locations, change, paths.bundle_name, registry);
    });
    if (!recorded)
        return recorded;
    // A bundle that was not the slug's own is kept before anything aside is discarded.
    auto settled = settle_foreign(disk, locations, change, paths.bundle_name, paths.aside);
    if (!settled)
        return std::unexpected(foreign_not_kept_text(change.product, settled.error()));
    if (change.keeps_foreign)
        forget_stale_record(disk, locations, change);
    else
        keep_replaced_version(disk, locations, change, paths);
    return discard_tree(disk, paths.aside, paths.staging);
}

std::expected<void, std::string> finish_removal(Disk& disk, const Locations& locations,
                                                const PendingChange& change, const BundlePaths& paths) {
    for (const fs::path* path : {&paths.bundle, &paths.aside}) {
        auto removed = remove_if_there(disk, *path);
        if (!removed)
            return removed;
    }
    auto recorded = change_registry(disk, locations.installed_path(),
                                    [&](InstalledRegistry& registry) { registry.erase(change.slug); });
    if (!recorded)
        return recorded;
    return forget_install(disk, locations, change.slug);
}

std::expected<void, std::string> carry_out(Disk& disk, Decision decision, const Locations& locations,
                                           const std::optional<PendingChange>& change,
                                           const BundlePaths& paths) {
    switch (decision) {
    case Decision::nothing:
        return {};
    case Decision::undo_copy: // the copy itself went with the temporaries
        if (!something_at(paths.aside))
            return {};
        [[fallthrough]];
    case Decision::put_old_back:
        return disk.rename(paths.aside, paths.bundle); // the bundle as it was before the change
    case Decision::discard_aside:
        return discard_tree(disk, paths.aside, paths.staging);
    case Decision::finish_install:
        return finish_install(disk, locations, *change, paths);
    case Decision::finish_removal:
        return finish_removal(disk, locations, *change, paths);
    }
    return {};
}

} // namespace

std::expected<void, std::string> recover_product(Disk& disk, const Locations& locations,
                                                 const BundleNames& names) {
    const fs::path& vst3_dir = locations.vst3_dir;
    const BundlePaths paths{names.bundle, vst3_dir / path_from_utf8(names.bundle),
                            vst3_dir / path_from_utf8(names.aside), vst3_dir / path_from_utf8(names.staging),
                            vst3_dir / path_from_utf8(names.copy)};
    const fs::path record = pending_change_path(locations.data_dir, names.bundle);
    const std::optional<PendingChange> change = read_pending_change(record);
    const Decision decision = decide(change, paths);

    // Staging and the copy are never taken for a bundle: whatever they hold (a partial extraction
    // or copy, or an old bundle that discard_tree was deleting) goes.
    for (const fs::path* temporary : {&paths.staging, &paths.copy}) {
        auto cleared = remove_if_there(disk, *temporary);
        if (!cleared)
            return cleared;
    }
    auto settled = carry_out(disk, decision, locations, change, paths);
    if (!settled)
        return settled;
    return remove_pending_change(disk, record);
}

void recover_cut_short_changes(Disk& disk, const Locations& locations) {
    for (const auto& [path, change] : pending_changes(locations.data_dir)) {
        auto names = bundle_names_for(change.product);
        // A record is only ever looked for under its product's bundle name: one under another name
        // (not written by the hub) would stay for good and is no change to finish.
        if (!names || path != pending_change_path(locations.data_dir, names->bundle)) {
            std::fprintf(stderr, "Removed a record of an interrupted change that names another product: %s\n",
                         path_to_text(path).c_str());
            (void)remove_pending_change(disk, path);
            continue;
        }
        // A product that is being worked on now is left to whoever works on it.
        auto lock = ProductLock::acquire(locations.data_dir, names->bundle, change.product,
                                         std::chrono::milliseconds(0));
        if (!lock)
            continue;
        auto recovered = recover_product(disk, locations, *names);
        if (!recovered) {
            std::fprintf(stderr, "Could not finish the interrupted change to %s: %s\n",
                         change.product.c_str(), recovered.error().c_str());
        }
    }
}

} // namespace varn
