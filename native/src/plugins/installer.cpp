// install_plugin: downloads the plug-in's stable build and puts its bundle in the VST3 folder.

#include "plugins/installer.h"

#include "base/utf8.h"
#include "platform/mapped_file.h"
#include "platform/system_text.h"
#include "plugins/added_files.h"
#include "plugins/archive_download.h"
#include "plugins/bundle_digests.h"
#include "plugins/bundle_files.h"
#include "plugins/bundle_placement.h"
#include "plugins/digest.h"
#include "plugins/download_archive.h"
#include "plugins/foreign_bundles.h"
#include "plugins/foreign_change.h"
#include "plugins/free_space.h"
#include "plugins/install_record.h"
#include "plugins/page_releaser.h"
#include "plugins/pending_change.h"
#include "plugins/plugin_commands.h"
#include "plugins/previous_version.h"
#include "plugins/product_lock.h"
#include "plugins/product_name.h"
#include "plugins/product_recovery.h"
#include "plugins/registry.h"
#include "service/session_commands.h"
#include "zip/zip_archive.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace varn {

namespace {

// Extracts the archive into a fresh `staging` folder and finds the bundle it holds. The VST3
// folder's volume must have room for what the central directory says the files take.
std::expected<fs::path, std::string> unpack(Disk& disk, const DownloadedArchive& archive,
                                            const fs::path& staging, const BundleNames& names,
                                            const InstallControl& control, ExtractedDigests& digests) {
    auto zip = zip::ZipArchive::open(archive.bytes, archive.read);
    if (archive.release_pages)
        archive.release_pages(); // the pages of every local header: no longer needed
    if (!zip)
        return std::unexpected(zip.error());
    // The bundle's name is the product's followed by ".vst3".
    const std::string_view product =
        std::string_view(names.bundle).substr(0, names.bundle.size() - std::string_view(".vst3").size());
    if (auto room = check_free_space(disk, staging.parent_path(), zip->unpacked_size(), product); !room)
        return std::unexpected(room.error());
    auto created = disk.create_directories(staging);
    if (!created)
        return std::unexpected(created.error());
    std::optional<PageReleaser> releaser;
    if (archive.release_pages)
        releaser.emplace(archive.release_pages);
    zip::ExtractionWatch watch;
    watch.on_progress = [&](std::uint64_t written, std::uint64_t total) {
        if (releaser)
            releaser->written(written);
        if (control.on_progress)
            control.on_progress({InstallPhase::Extract, written, total});
    };
    if (control.cancel) {
        watch.stop_requested = [&control] { return control.cancelled(); };
    }
    watch.observe_file = digests.observer();
    auto extracted = zip->extract_to(staging, watch);
    releaser.reset();
    if (!extracted)
        return std::unexpected(extracted.error());

    std::optional<fs::path> source = staging / path_from_utf8(names.bundle);
    std::error_code error;
    if (!fs::exists(*source, error)) {
        source = find_bundle(staging);
    }
    if (!source)
        return std::unexpected(no_bundle_text);
    if (reached_through_link(staging, *source))
        return std::unexpected(link_bundle_text);
    return *source;
}

// The files the user added to the installed bundle, when it is the plug-in's own and recorded.
std::expected<void, std::string> carry_user_files(Disk& disk, const Locations& locations,
                                                  const std::string& slug, const fs::path& bundle,
                                                  const fs::path& into) {
    const auto record = load_install_record(install_record_path(locations, slug));
    std::optional<BundleOwner> owner;
    if (!record || record->bundle != path_to_text(bundle.filename()) || !something_at(bundle) ||
        !bundle_is_own(locations, record->bundle, slug, owner))
        return {};
    auto carried = carry_added_files(disk, bundle, *record, into);
    if (!carried)
        return std::unexpected(carried.error());
    return {};
}

// The old bundle, moved aside by the swap, becomes the plug-in's previous version when the install
// replaced another version; else it goes. It is only deleted when it cannot be kept, which the
// user learns of on standard error: the install itself has succeeded.
void keep_or_delete_old_bundle(Disk& disk, const Locations& locations, const Plugin& plugin,
                               const BundleNames& names, const std::optional<std::string>& replaced_version) {
    const fs::path aside = locations.vst3_dir / path_from_utf8(names.aside);
    if (!something_at(aside))
        return;
    if (replaced_version && *replaced_version != plugin.latest->version) {
        auto kept = keep_as_previous(disk, locations, plugin.slug, *replaced_version, aside, names.bundle,
                                     load_install_record(install_record_path(locations, plugin.slug)));
        if (kept)
            return;
        std::fprintf(stderr, "The previous version of %s could not be kept: %s\n", plugin.product.c_str(),
                     kept.error().c_str());
    }
    (void)discard_tree(disk, aside, locations.vst3_dir / path_from_utf8(names.staging));
}

// The change's steps in the order a crash at any point can be finished from (product_recovery.h):
// the record of the change, the swap, the registry, then the old bundle and the record go. The
// staging folder goes whatever the outcome, so that no second copy of a bundle stays where a host
// scanning the VST3 folder could load it.
std::expected<void, std::string> place_and_record(const Locations& locations, const Plugin& plugin,
                                                  const DownloadedArchive& archive, const BundleNames& names,
                                                  Disk& disk, const InstallControl& control) {
    const fs::path& vst3_dir = locations.vst3_dir;
    const fs::path staging = vst3_dir / path_from_utf8(names.staging);
    const fs::path bundle = vst3_dir / path_from_utf8(names.bundle);
    const fs::path aside = vst3_dir / path_from_utf8(names.aside);
    const fs::path change_record = pending_change_path(locations.data_dir, names.bundle);
    const auto clean_up = [&] {
        // Best effort: the next install or removal of the product deletes what is left.
        if (something_at(staging))
            (void)remove_tree(disk, staging);
    };

    ExtractedDigests digests(archive.arrived);
    auto source = unpack(disk, archive, staging, names, control, digests);
    // The last point at which a cancel is taken: from the record of the change on, it finishes.
    if (control.cancelled()) {
        clean_up();
        return std::unexpected(install_cancelled_text);
    }
    if (!source) {
        clean_up();
        return std::unexpected(source.error());
    }
    if (control.on_progress)
        control.on_progress({InstallPhase::Place, 0, std::nullopt});
    const std::vector<RecordedFile> files = digests.below(relative_text(staging, *source));
    // Carried after the digests were taken: the record keeps naming only what the download holds,
    // so that verify goes on telling the user's files as added.
    if (control.keep_added_files) {
        auto carried = carry_user_files(disk, locations, plugin.slug, bundle, *source);
        if (!carried) {
            clean_up();
            return carried;
        }
    }
    PendingChange change{plugin.slug, plugin.product, plugin.latest->version, something_at(bundle),
                         registered_version(locations.installed_path(), plugin.slug)};
    auto noted = plan_foreign_keep(disk, locations, names.bundle, bundle, change);
    if (noted)
        noted = write_pending_change(disk, change_record, change);
    if (!noted) {
        clean_up();
        drop_foreign_plan(disk, locations, names.bundle, change);
        return noted;
    }
    const auto note_copy = [&] {
        change.copying = true;
        return write_pending_change(disk, change_record, change);
    };
    auto placed =
        place_bundle(disk, {*source, bundle, aside, vst3_dir / path_from_utf8(names.copy)}, note_copy);
    clean_up();
    if (!placed) {
        (void)remove_pending_change(disk, change_record);
        drop_foreign_plan(disk, locations, names.bundle, change);
        return placed;
    }
    std::optional<std::string> replaced_version;
    auto recorded = change_registry(disk, locations.installed_path(), [&](InstalledRegistry& registry) {
        if (auto entry = registry.find(plugin.slug); entry != registry.end())
            replaced_version = entry->second;
        record_in_registry(locations, change, names.bundle, registry);
    });
    if (!recorded)
        return recorded;
    if (change.keeps_foreign) {
        // Until the bundle that was not ours is kept, the change stays open: recovery keeps it.
        auto kept = settle_foreign(disk, locations, change, names.bundle, aside);
        if (!kept)
            return std::unexpected(foreign_not_kept_text(plugin.product, kept.error()));
        if (control.on_foreign_kept) {
            control.on_foreign_kept(
                path_to_text(foreign_slot(locations, names.bundle, *change.keeps_foreign) /
                             path_from_utf8(names.bundle)),
                change.takes_over);
        }
        (void)discard_tree(disk, aside, staging);
    } else {
        keep_or_delete_old_bundle(disk, locations, plugin, names, replaced_version);
    }
    auto noted_files = save_install_record(disk, install_record_path(locations, plugin.slug),
                                           InstallRecord{plugin.latest->version, names.bundle, files});
    if (!noted_files) {
        std::fprintf(stderr, "The record of the install of %s could not be saved: %s\n",
                     plugin.product.c_str(), noted_files.error().c_str());
    }
    return remove_pending_change(disk, change_record);
}

// Compares the archive's digest with the plug-in's latest build, when the service gave one.
std::expected<void, std::string> verify(const Latest& latest, const std::string& sha256_hex,
                                        std::uint64_t size, const InstallControl& control) {
    // The digest was worked out while the bytes arrived, so checking it is one comparison.
    if (control.on_progress)
        control.on_progress({InstallPhase::Verify, 0, size});
    if (!latest.sha256.empty() && !digest_matches(sha256_hex, latest.sha256)) {
        return std::unexpected(control.cancelled() ? install_cancelled_text : integrity_failure_text);
    }
    if (control.on_progress)
        control.on_progress({InstallPhase::Verify, size, size});
    if (control.cancelled())
        return std::unexpected(install_cancelled_text);
    return {};
}

// Everything after the verify.
std::expected<std::string, std::string> install_verified(const Locations& locations, const Plugin& plugin,
                                                         const DownloadedArchive& archive, Disk& disk,
                                                         const InstallControl& control) {
    auto product = lock_product(locations.data_dir, plugin.product);
    if (!product)
        return std::unexpected(product.error());
    const BundleNames& names = product->names;

    const fs::path& vst3_dir = locations.vst3_dir;
    auto recovered = recover_product(disk, locations, names);
    if (!recovered)
        return std::unexpected(recovered.error());
    // Nothing is unpacked, moved or deleted while a host has the installed bundle loaded.
    auto free = check_bundle_free(vst3_dir / path_from_utf8(names.bundle), plugin.product);
    if (!free)
        return std::unexpected(free.error());
    auto created = disk.create_directories(vst3_dir);
    if (!created)
        return std::unexpected(created.error());
    auto placed = place_and_record(locations, plugin, archive, names, disk, control);
    if (!placed)
        return std::unexpected(placed.error());
    if (control.on_progress)
        control.on_progress({InstallPhase::Done, archive.bytes.size(), archive.bytes.size()});
    return plugin.latest->version;
}

// Installs the checked archive from its file, read through a map whose pages are let go as the
// extraction goes, so that memory does not grow with the archive, and with plain reads where the
// extraction goes through bytes once.
std::expected<std::string, std::string> install_from_file(const CommandContext& context, const Plugin& plugin,
                                                          const fs::path& path, ArrivedDigests arrived,
                                                          const InstallControl& control) {
    auto mapped = MappedFile::open(path);
    if (!mapped)
        return std::unexpected(mapped.error());
    const DownloadedArchive archive{
        mapped->bytes(),
        {},
        std::move(arrived),
        [&mapped] { mapped->release_pages(); },
        [&mapped](std::uint64_t offset, std::span<std::uint8_t> into) { return mapped->read(offset, into); }};
    return install_verified(context.locations, plugin, archive, context.disk, control);
}

} // namespace

std::expected<std::string, std::string> install_download(const Locations& locations, const Plugin& plugin,
                                                         const DownloadedArchive& archive, Disk& disk,
                                                         const InstallControl& control) {
    if (!plugin.latest)
        return std::unexpected(no_build_text);
    if (auto verified = verify(*plugin.latest, archive.sha256_hex, archive.bytes.size(), control); !verified)
        return std::unexpected(verified.error());
    return install_verified(locations, plugin, archive, disk, control);
}

std::expected<std::string, std::string> install_download(const Locations& locations, const Plugin& plugin,
                                                         std::span<const std::uint8_t> archive, Disk& disk) {
    return install_download(locations, plugin, DownloadedArchive{archive, sha256_hex(archive)}, disk);
}

std::expected<std::string, std::string> install_plugin(const CommandContext& context, const Plugin& plugin,
                                                       const InstallControl& control) {
    const auto token = require_session_token(context);
    if (!token)
        return std::unexpected(token.error());
    if (!plugin.latest)
        return std::unexpected(no_build_text);

    ProgressPacer pacer(control.on_progress);
    InstallControl paced{{}, control.cancel, control.on_foreign_kept, control.keep_added_files};
    if (control.on_progress)
        paced.on_progress = [&pacer](const InstallProgress& progress) { pacer.report(progress); };

    // The archive goes to a file as it arrives. What a failed download left there stays, and the
    // next install of the build takes it up again; from the verify on, whatever happens, it goes.
    // Downloads of the slug's other versions will not be taken up: the catalogue names this one.
    Disk& disk = context.disk;
    const DownloadFiles files = download_files(context.locations, plugin.slug, plugin.latest->version);
    discard_other_versions(disk, context.locations, plugin.slug, plugin.latest->version);
    auto arrived = download_archive(context, *token, plugin, files, paced, pacer);
    if (!arrived) {
        if (paced.cancelled())
            discard_download(disk, files);
        return std::unexpected(arrived.error());
    }
    const auto installed = [&]() -> std::expected<std::string, std::string> {
        if (auto verified = verify(*plugin.latest, arrived->sha256_hex, arrived->size, paced); !verified)
            return std::unexpected(verified.error());
        if (auto whole = keep_whole_download(disk, files); !whole)
            return std::unexpected(whole.error());
        return install_from_file(context, plugin, files.archive, std::move(arrived->arrived), paced);
    }();
    discard_download(disk, files);
    return installed;
}

} // namespace varn
