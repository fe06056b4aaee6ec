// install_plugin: downloads the plug-in's stable build and puts its bundle in the VST3 folder.

#include "plugins/installer.h"

#include "base/system_text.h"
#include "base/utf8.h"
#include "plugins/bundle_files.h"
#include "plugins/digest.h"
#include "plugins/plugin_commands.h"
#include "plugins/product_lock.h"
#include "plugins/product_name.h"
#include "plugins/registry.h"
#include "service/hub_api.h"
#include "service/session_commands.h"
#include "zip/zip_archive.h"

namespace fs = std::filesystem;

namespace varn {

namespace {

// Extracts the archive into `staging` and moves the bundle it holds to its place.
std::expected<void, std::string> unpack_and_place(std::span<const std::uint8_t> archive,
                                                  const fs::path& staging, const fs::path& vst3_dir,
                                                  const BundleNames& names, const BundleMove& move) {
    auto zip = zip::ZipArchive::open(archive);
    if (!zip)
        return std::unexpected(zip.error());
    auto extracted = zip->extract_to(staging);
    if (!extracted)
        return extracted;

    std::error_code error;
    std::optional<fs::path> source = staging / path_from_utf8(names.bundle);
    if (!fs::exists(*source, error)) {
        source = find_bundle(staging);
    }
    if (!source)
        return std::unexpected(no_bundle_text);
    if (reached_through_link(staging, *source))
        return std::unexpected(link_bundle_text);
    return place_bundle(*source, vst3_dir / path_from_utf8(names.bundle),
                        vst3_dir / path_from_utf8(names.aside), move);
}

// Makes a fresh staging folder, uses it, and removes it whatever the outcome, so that no second
// copy of a bundle stays where a host scanning the VST3 folder could load it.
std::expected<void, std::string> stage_and_place(std::span<const std::uint8_t> archive,
                                                 const fs::path& vst3_dir, const BundleNames& names,
                                                 const BundleMove& move) {
    const fs::path staging = vst3_dir / path_from_utf8(names.staging);
    std::error_code error;
    fs::create_directory(staging, error);
    if (error)
        return std::unexpected(io_error_text(error));

    auto placed = unpack_and_place(archive, staging, vst3_dir, names, move);
    if (something_at(staging)) {
        (void)remove_tree(staging); // best effort; the next install removes a leftover
    }
    return placed;
}

} // namespace

std::expected<std::string, std::string> install_download(const Locations& locations, const Plugin& plugin,
                                                         const DownloadedArchive& archive,
                                                         const BundleMove& move) {
    if (!plugin.latest)
        return std::unexpected(no_build_text);
    const Latest& latest = *plugin.latest;
    if (!latest.sha256.empty() && !digest_matches(archive.sha256_hex, latest.sha256)) {
        return std::unexpected(integrity_failure_text);
    }
    auto names = bundle_names_for(plugin.product);
    if (!names)
        return std::unexpected(names.error());
    auto product_lock = ProductLock::acquire(locations.data_dir, names->bundle, plugin.product);
    if (!product_lock)
        return std::unexpected(product_lock.error());

    const fs::path& vst3_dir = locations.vst3_dir;
    auto recovered = recover_leftovers(vst3_dir, *names);
    if (!recovered)
        return std::unexpected(recovered.error());
    // Nothing is unpacked, moved or deleted while a host has the installed bundle loaded.
    auto free = check_bundle_free(vst3_dir / path_from_utf8(names->bundle), plugin.product);
    if (!free)
        return std::unexpected(free.error());
    std::error_code error;
    fs::create_directories(vst3_dir, error);
    if (error)
        return std::unexpected(io_error_text(error));
    auto placed = stage_and_place(archive.bytes, vst3_dir, *names, move);
    if (!placed)
        return std::unexpected(placed.error());

    // Recorded last, once the bundle is in place.
    auto recorded = change_registry(locations.installed_path(), [&](InstalledRegistry& registry) {
        registry[plugin.slug] = latest.version;
    });
    if (!recorded)
        return std::unexpected(recorded.error());
    return latest.version;
}

std::expected<std::string, std::string> install_download(const Locations& locations, const Plugin& plugin,
                                                         std::span<const std::uint8_t> archive,
                                                         const BundleMove& move) {
    return install_download(locations, plugin, DownloadedArchive{archive, sha256_hex(archive)}, move);
}

std::expected<std::string, std::string> install_plugin(const CommandContext& context, const Plugin& plugin) {
    const auto token = require_session_token(context);
    if (!token)
        return std::unexpected(token.error());
    if (!plugin.latest)
        return std::unexpected(no_build_text);

    // The digest is worked out while the bytes arrive; it is compared once all are in, before
    // anything is unpacked.
    Sha256 digest;
    const auto archive = HubApi(context).download(
        *token, plugin.slug, [&digest](std::span<const std::uint8_t> bytes) { digest.update(bytes); });
    if (!archive)
        return std::unexpected(archive.error());
    // The whole archive stays in memory; the file work runs on this command's own task thread.
    return install_download(context.locations, plugin, DownloadedArchive{archive->bytes(), digest.hex()});
}

} // namespace varn
