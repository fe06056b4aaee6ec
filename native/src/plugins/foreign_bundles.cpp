/*
 * Sets plug-in bundles aside in numbered slots under the local data folder, and works out whose
 * install a bundle belongs to. prepare_foreign_slot makes the next slot and notes the owner in it,
 * and keep_foreign then brings the bundle in, so the slot's folder has to exist first.
 * newest_foreign and foreign_owner read that back, while recorded_owner and bundle_is_own answer
 * from the registry and the install records. All state lies on disk and is read afresh by each
 * call; a slot's number is its folder's name.
 */
#include "plugins/foreign_bundles.h"

#include "base/json.h"
#include "base/strict_json.h"
#include "base/utf8.h"
#include "platform/atomic_file.h"
#include "platform/system_text.h"
#include "plugins/bundle_files.h"
#include "plugins/registry.h"

#include <charconv>

namespace fs = std::filesystem;

namespace varn {

namespace {

// Beside the bundle in a slot: whose install it was, and that install's record.
fs::path owner_in(const fs::path& slot) {
    return slot / "owner.json";
}

fs::path record_in(const fs::path& slot) {
    return slot / "install.json";
}

// A slot's number, from its folder name; nothing for anything else found there.
std::optional<unsigned> slot_number(const fs::path& slot) {
    const std::string name = path_to_text(slot.filename());
    unsigned number = 0;
    // Stops at the first character that is no digit, so "3x" reads as 3 with `end` before the x; a
    // number too large for unsigned comes back as an error. The test below turns both away.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    // Only the names this file gives ("1", "2", ...): "01" would name another folder than slot 1.
    if (error != std::errc() || end != name.data() + name.size() || std::to_string(number) != name)
        return std::nullopt;
    return number;
}

// The slots of `bundle_name` with their numbers, in no particular order.
std::vector<std::pair<unsigned, fs::path>> slots_of(const Locations& locations,
                                                    const std::string& bundle_name) {
    std::vector<std::pair<unsigned, fs::path>> slots;
    std::error_code error;
    // The error_code forms keep a folder that does not exist from throwing: it simply has no
    // slots. An error on the way ends the walk with the slots found so far.
    for (fs::directory_iterator entry(foreign_folder(locations, bundle_name), error), end;
         !error && entry != end; entry.increment(error)) {
        if (const auto number = slot_number(entry->path()))
            slots.emplace_back(*number, entry->path());
    }
    return slots;
}

std::expected<void, std::string> note_owner(Disk& disk, const fs::path& slot, const BundleOwner& owner) {
    const Json note{{"slug", owner.slug}, {"version", owner.version}};
    // With `replace`, bytes that are not valid UTF-8 become replacement characters; the default
    // handler would throw.
    auto noted = disk.write_file(owner_in(slot), note.dump(1, ' ', false, Json::error_handler_t::replace));
    if (noted && owner.record)
        noted = save_install_record(disk, record_in(slot), *owner.record);
    return noted;
}

} // namespace

fs::path foreign_folder(const Locations& locations, const std::string& bundle_name) {
    return locations.local_data_dir / "Foreign" / file_name_for(bundle_name);
}

fs::path foreign_slot(const Locations& locations, const std::string& bundle_name, unsigned number) {
    return foreign_folder(locations, bundle_name) / std::to_string(number);
}

// One past the highest number, gaps left alone: slots 1 and 3 give 4, and no slots give 1. Among
// the slots present a higher number is thus the later one, which newest_foreign goes by.
unsigned next_foreign_slot(const Locations& locations, const std::string& bundle_name) {
    unsigned highest = 0;
    for (const auto& [number, path] : slots_of(locations, bundle_name))
        highest = std::max(highest, number);
    return highest + 1;
}

std::optional<ForeignBundle> newest_foreign(const Locations& locations, const std::string& bundle_name) {
    std::optional<std::pair<unsigned, fs::path>> newest;
    for (auto& slot : slots_of(locations, bundle_name)) {
        std::error_code error;
        // Passes by a slot without the bundle's folder, such as one prepared but not filled: with
        // slots 1 and 2 and a bundle only in 1, the newest is 1 although the next number is 3.
        // symlink_status does not follow links, so a link under the bundle's name does not count.
        if (!fs::is_directory(fs::symlink_status(slot.second / path_from_utf8(bundle_name), error)))
            continue;
        if (!newest || slot.first > newest->first)
            newest = std::move(slot);
    }
    if (!newest)
        return std::nullopt;
    return ForeignBundle{newest->first, newest->second, newest->second / path_from_utf8(bundle_name),
                         foreign_owner(newest->second)};
}

// There is an owner only when the note can be read and both its members are strings. The install
// record is loaded last and has no say in that.
std::optional<BundleOwner> foreign_owner(const fs::path& slot) {
    const std::optional<std::string> bytes = read_shared_file(owner_in(slot));
    if (!bytes)
        return std::nullopt;
    const auto note = parse_strict_json(*bytes);
    if (!note)
        return std::nullopt;
    const Json& slug = member(*note, "slug");
    const Json& version = member(*note, "version");
    if (!slug.is_string() || !version.is_string())
        return std::nullopt;
    return BundleOwner{slug.get<std::string>(), version.get<std::string>(),
                       load_install_record(record_in(slot))};
}

std::optional<BundleOwner> recorded_owner(const Locations& locations, const std::string& bundle_name,
                                          const std::string& slug) {
    const InstalledRegistry registry = load_registry(locations.installed_path());
    // `slug` goes first, so that it wins when the records of several installs name the same
    // bundle.
    std::vector<std::string> slugs{slug};
    for (const auto& [registered, version] : registry) {
        if (registered != slug)
            slugs.push_back(registered);
    }
    for (const std::string& candidate : slugs) {
        // `slug` was listed without a look at the registry and may be missing there; its record is
        // then not considered, even if one lies on disk.
        const auto version = registry.find(candidate);
        if (version == registry.end())
            continue;
        auto record = load_install_record(install_record_path(locations, candidate));
        if (record && record->bundle == bundle_name)
            return BundleOwner{candidate, version->second, std::move(record)};
    }
    return std::nullopt;
}

// Sets `owner` on each call, to nothing when no registered install's record names the bundle. In
// that case being registered is enough: the bundle counts as the slug's own if the registry has a
// version for it.
bool bundle_is_own(const Locations& locations, const std::string& bundle_name, const std::string& slug,
                   std::optional<BundleOwner>& owner) {
    owner = recorded_owner(locations, bundle_name, slug);
    if (owner)
        return owner->slug == slug;
    return registered_version(locations.installed_path(), slug).has_value();
}

std::expected<unsigned, std::string> prepare_foreign_slot(Disk& disk, const Locations& locations,
                                                          const std::string& bundle_name,
                                                          const std::optional<BundleOwner>& owner) {
    const unsigned number = next_foreign_slot(locations, bundle_name);
    const fs::path slot = foreign_slot(locations, bundle_name, number);
    auto prepared = disk.create_directories(slot);
    if (prepared && owner)
        prepared = note_owner(disk, slot, *owner);
    // A slot that could not be finished is removed again, so that it does not use up a number. The
    // caller gets the first error, whatever comes of the removal.
    if (!prepared) {
        (void)remove_tree(disk, slot);
        return std::unexpected(prepared.error());
    }
    return number;
}

// On success the bundle is whole in the slot, but the original is gone only if the rename worked;
// after a copy it is still at `bundle`.
std::expected<void, std::string> keep_foreign(Disk& disk, const fs::path& bundle, const fs::path& slot,
                                              const std::string& bundle_name) {
    const fs::path destination = slot / path_from_utf8(bundle_name);
    if (disk.rename(bundle, destination))
        return {};
    // The data folder may lie on another volume than the VST3 folder; then the bundle is copied
    // under a name that is never taken for it, and renamed once whole. The original stays aside,
    // to be discarded with the rest of the change.
    const fs::path copy = slot / path_from_utf8("." + bundle_name + ".copy");
    // A copy left by an attempt that was cut short is cleared first, so that its files do not mix
    // with the new ones.
    auto kept = something_at(copy) ? remove_tree(disk, copy) : std::expected<void, std::string>{};
    if (kept)
        kept = copy_tree(disk, bundle, copy);
    // Both names lie in the slot, so this rename stays within one folder, and newest_foreign,
    // which looks for the full name, does not find a half-copied bundle.
    if (kept)
        kept = disk.rename(copy, destination);
    if (!kept && something_at(copy))
        (void)remove_tree(disk, copy);
    return kept;
}

} // namespace varn
