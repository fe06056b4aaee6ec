/*
 * Sees a bundle that is not the slug's own through an install or roll-back, so that it ends in a
 * numbered slot. Planning makes the slot and notes its number and the former owner's slug in the
 * PendingChange. The later steps work from that change and from what is on disk. The registry is
 * updated before settling, because settling deletes the slot from which a put-back bundle's owner
 * is read.
 */
#include "plugins/foreign_change.h"

#include "base/utf8.h"
#include "plugins/bundle_files.h"
#include "plugins/foreign_bundles.h"
#include "plugins/install_record.h"

namespace fs = std::filesystem;

namespace varn {

std::expected<void, std::string> plan_foreign_keep(Disk& disk, const Locations& locations,
                                                   const std::string& bundle_name, const fs::path& bundle,
                                                   PendingChange& change) {
    std::optional<BundleOwner> owner;
    // With nothing in the place, or the slug's own bundle there, `change` stays untouched and the
    // later steps find no slot to fill.
    if (!something_at(bundle) || bundle_is_own(locations, bundle_name, change.slug, owner))
        return {};
    auto slot = prepare_foreign_slot(disk, locations, bundle_name, owner);
    if (!slot)
        return std::unexpected(slot.error());
    // Noted only once the slot exists, so a failed plan leaves no number behind.
    change.keeps_foreign = *slot;
    if (owner)
        change.takes_over = owner->slug;
    return {};
}

void drop_foreign_plan(Disk& disk, const Locations& locations, const std::string& bundle_name,
                       const PendingChange& change) {
    if (change.keeps_foreign)
        (void)remove_tree(disk, foreign_slot(locations, bundle_name, *change.keeps_foreign));
}

std::string foreign_not_kept_text(const std::string& product, const std::string& error) {
    return "The " + product +
           " bundle that was in the VST3 folder could not be kept, so the change is not finished: " + error;
}

void record_in_registry(const Locations& locations, const PendingChange& change,
                        const std::string& bundle_name, InstalledRegistry& registry) {
    // Erased before the slug is written: if both are the same slug, the entry set below survives.
    if (change.takes_over)
        registry.erase(*change.takes_over);
    if (!change.restores_foreign) {
        registry[change.slug] = change.version.value_or("");
        return;
    }
    registry.erase(change.slug);
    if (auto owner = foreign_owner(foreign_slot(locations, bundle_name, *change.restores_foreign)))
        registry[owner->slug] = owner->version;
}

std::expected<void, std::string> settle_foreign(Disk& disk, const Locations& locations,
                                                const PendingChange& change, const std::string& bundle_name,
                                                const fs::path& aside) {
    if (change.keeps_foreign && something_at(aside)) {
        const fs::path slot = foreign_slot(locations, bundle_name, *change.keeps_foreign);
        // A bundle already in the slot was moved by an earlier pass, so it is not moved again.
        if (!something_at(slot / path_from_utf8(bundle_name))) {
            auto kept = keep_foreign(disk, aside, slot, bundle_name);
            if (!kept)
                return kept;
        }
    }
    // When both slugs are the same, the record at this path is that of the slug being changed and
    // has to stay.
    if (change.takes_over && *change.takes_over != change.slug) {
        auto forgotten = disk.remove(install_record_path(locations, *change.takes_over));
        if (!forgotten)
            return forgotten;
    }
    if (change.restores_foreign) {
        const fs::path slot = foreign_slot(locations, bundle_name, *change.restores_foreign);
        if (auto owner = foreign_owner(slot); owner && owner->record) {
            auto restored =
                save_install_record(disk, install_record_path(locations, owner->slug), *owner->record);
            if (!restored)
                return restored;
        }
        // The slot goes last, since it holds the owner's record: an error while saving that leaves
        // the slot in place.
        return something_at(slot) ? remove_tree(disk, slot) : std::expected<void, std::string>{};
    }
    return {};
}

} // namespace varn
