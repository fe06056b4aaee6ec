#include "plugins/previous_version.h"

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_files.h"

namespace fs = std::filesystem;

namespace varn {

namespace {

// The record beside the bundle in a previous version's folder.
fs::path record_in(const fs::path& folder) {
    return folder / "install.json";
}

} // namespace

std::optional<PreviousVersion> find_previous(const Locations& locations, const std::string& slug,
                                             const std::string& bundle_name) {
    std::error_code error;
    for (fs::directory_iterator entry(previous_folder(locations, slug), error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path bundle = entry->path() / path_from_utf8(bundle_name);
        if (!fs::is_directory(fs::symlink_status(bundle, error)))
            continue;
        auto record = load_install_record(record_in(entry->path()));
        // The folder's name is the version made safe as a name; the record says it as it is.
        std::string version = record ? record->version : path_to_text(entry->path().filename());
        return PreviousVersion{std::move(version), entry->path(), bundle, std::move(record)};
    }
    return std::nullopt;
}

std::expected<void, std::string> keep_as_previous(Disk& disk, const Locations& locations,
                                                  const std::string& slug, const std::string& version,
                                                  const fs::path& bundle, const std::string& bundle_name,
                                                  const std::optional<InstallRecord>& record) {
    auto forgotten = forget_previous(disk, locations, slug);
    if (!forgotten)
        return forgotten;
    const fs::path folder = previous_folder(locations, slug) / file_name_for(version);
    auto moved = disk.create_directories(folder);
    if (moved)
        moved = disk.rename(bundle, folder / path_from_utf8(bundle_name));
    if (!moved) {
        (void)remove_tree(disk, previous_folder(locations, slug));
        return moved;
    }
    // A version kept without its record (installed before records were written) can still come
    // back; it then verifies as unrecorded.
    if (record)
        return save_install_record(disk, record_in(folder), *record);
    return {};
}

std::expected<void, std::string> forget_previous(Disk& disk, const Locations& locations,
                                                 const std::string& slug) {
    const fs::path folder = previous_folder(locations, slug);
    return something_at(folder) ? remove_tree(disk, folder) : std::expected<void, std::string>{};
}

} // namespace varn
