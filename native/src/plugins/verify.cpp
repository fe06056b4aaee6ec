// verify_plugin and installed_details: what is on disk compared with what the installs recorded.

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_digests.h"
#include "plugins/bundle_files.h"
#include "plugins/foreign_bundles.h"
#include "plugins/hub_version.h"
#include "plugins/install_record.h"
#include "plugins/plugin_commands.h"
#include "plugins/previous_version.h"
#include "plugins/product_lock.h"
#include "plugins/product_name.h"
#include "plugins/registry.h"

#include <map>

namespace fs = std::filesystem;

namespace varn {

namespace {

Json paths_of(const std::vector<std::string>& paths) {
    Json list = Json::array();
    for (const std::string& path : paths)
        list.push_back(path);
    return list;
}

Json verdict(const char* status, const std::vector<std::string>& changed,
             const std::vector<std::string>& missing, const std::vector<std::string>& added) {
    return Json{{"status", status},
                {"changed", paths_of(changed)},
                {"missing", paths_of(missing)},
                {"added", paths_of(added)}};
}

// The size of every file below `bundle` and how many there are; nothing when it is not there.
std::pair<std::uint64_t, std::uint64_t> size_on_disk(const fs::path& bundle) {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(bundle, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code unreadable;
        if (entry->is_regular_file(unreadable) && !entry->is_symlink(unreadable)) {
            bytes += entry->file_size(unreadable);
            ++files;
        }
    }
    return {bytes, files};
}

} // namespace

std::expected<Json, std::string> verify_plugin(const CommandContext& context, const Plugin& plugin) {
    // Not while an install or removal of the product changes the files.
    auto product = lock_product(context.locations.data_dir, plugin.product);
    if (!product)
        return std::unexpected(product.error());
    const BundleNames& names = product->names;
    const fs::path bundle = context.locations.vst3_dir / path_from_utf8(names.bundle);
    const std::optional<InstallRecord> record =
        load_install_record(install_record_path(context.locations, plugin.slug));
    std::vector<std::string> changed, missing, added;
    if (!something_at(bundle)) {
        if (record) {
            for (const RecordedFile& file : record->files)
                missing.push_back(file.path);
        }
        return verdict("missing", changed, missing, added);
    }
    if (!record || record->bundle != names.bundle)
        return verdict("unrecorded", changed, missing, added);
    // As the installer does not install one: a link could lead anywhere, and hashing what it leads
    // to would hold the product's lock for as long as that takes.
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(bundle, error)))
        return std::unexpected(link_bundle_verify_text);

    auto on_disk = hash_tree(bundle);
    if (!on_disk)
        return std::unexpected(on_disk.error());
    std::map<std::string, const RecordedFile*> expected;
    for (const RecordedFile& file : record->files)
        expected.emplace(file.path, &file);
    for (const RecordedFile& file : *on_disk) {
        const auto found = expected.find(file.path);
        if (found == expected.end()) {
            added.push_back(file.path);
            continue;
        }
        if (found->second->size != file.size || found->second->sha256 != file.sha256)
            changed.push_back(file.path);
        expected.erase(found);
    }
    for (const auto& [path, file] : expected)
        missing.push_back(path);
    const bool intact = changed.empty() && missing.empty() && added.empty();
    return verdict(intact ? "ok" : "modified", changed, missing, added);
}

std::expected<Json, std::string> installed_details(const CommandContext& context) {
    auto registry = read_registry(context.locations.installed_path());
    if (!registry)
        return std::unexpected(registry.error());
    Json details = Json::array();
    for (const auto& [slug, version] : *registry) {
        const std::optional<InstallRecord> record =
            load_install_record(install_record_path(context.locations, slug));
        Json entry{{"slug", slug}, {"version", version}};
        if (record) {
            const fs::path bundle = context.locations.vst3_dir / path_from_utf8(record->bundle);
            const auto [bytes, files] = size_on_disk(bundle);
            entry["path"] = path_to_text(bundle);
            entry["size_bytes"] = bytes;
            entry["files"] = files;
            const auto previous = find_previous(context.locations, slug, record->bundle);
            entry["previous"] = previous ? Json(previous->version) : Json(nullptr);
            entry["previous_size_bytes"] =
                previous ? Json(size_on_disk(previous->bundle).first) : Json(nullptr);
            // Compared as the hub's own update check compares versions: going to a newer kept
            // version is a restore rather than a roll-back.
            entry["previous_is_newer"] = previous && is_newer(previous->version, version);
            const auto foreign = newest_foreign(context.locations, record->bundle);
            entry["kept_bundle"] = foreign ? Json(path_to_text(foreign->bundle)) : Json(nullptr);
        } else {
            // Installed before records were kept: the bundle's folder name is not known here.
            entry["path"] = nullptr;
            entry["size_bytes"] = 0;
            entry["files"] = 0;
            entry["previous"] = nullptr;
            entry["previous_size_bytes"] = nullptr;
            entry["previous_is_newer"] = false;
            entry["kept_bundle"] = nullptr;
        }
        details.push_back(std::move(entry));
    }
    return details;
}

} // namespace varn
