#pragma once

#include "platform/disk.h"
#include "plugins/bundle_digests.h"
#include "plugins/install_progress.h"
#include "service/command_context.h"
#include "service/records.h"
#include "zip/zip_archive.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace varn {

inline constexpr const char* no_build_text = "No build available for this platform.";
inline constexpr const char* integrity_failure_text = "Downloaded file failed its integrity check.";
inline constexpr const char* no_bundle_text = "no .vst3 bundle inside the download";
inline constexpr const char* link_bundle_text =
    "the .vst3 bundle inside the download is a symbolic link (or lies behind one), which is not installed";

/// A downloaded archive and the SHA-256 digest of its bytes, computed as they arrived, with the
/// digests of the entries that could be decoded on the way.
struct DownloadedArchive {
    std::span<const std::uint8_t> bytes;
    std::string sha256_hex;
    ArrivedDigests arrived = {};
    /// Lets go of the pages of `bytes` read so far, when they are a file's map (see `MappedFile`);
    /// called as the extraction goes. Reading them again must stay possible.
    std::function<void()> release_pages = {};
    /// Reads `bytes` with plain reads, when they are a file's map: what the extraction goes
    /// through once is read so (see `zip::ZipArchive::open`).
    zip::ArchiveReader read = {};
};

/// Everything an install does once the archive has arrived: checks its digest against the
/// plug-in's latest build (when one is given), unpacks it into the staging folder in the VST3
/// folder of `locations`, puts its .vst3 bundle in place under the product's bundle name, removes the staging
/// folder and records the version, changing files only through `disk`. Answers the installed version.
/// Installs and removals of the same product wait for each other; other products go ahead side by side.
/// `control` sees the verify, extract, place and done steps and may cancel the install up to the
/// swap, which then fails with `install_cancelled_text`, leaving everything as it was.
[[nodiscard]] std::expected<std::string, std::string>
install_download(const Locations& locations, const Plugin& plugin, const DownloadedArchive& archive,
                 Disk& disk = system_disk(), const InstallControl& control = {});

/// `install_download` of bytes whose digest is not yet known: it is computed first.
[[nodiscard]] std::expected<std::string, std::string> install_download(const Locations& locations,
                                                                       const Plugin& plugin,
                                                                       std::span<const std::uint8_t> archive,
                                                                       Disk& disk = system_disk());

} // namespace varn
