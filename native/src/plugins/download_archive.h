#pragma once

#include "plugins/archive_download.h"
#include "plugins/bundle_digests.h"
#include "plugins/install_progress.h"
#include "service/command_context.h"
#include "service/records.h"

#include <cstdint>
#include <expected>
#include <string>

namespace varn {

/// An archive that arrived whole in its `.part` file: its length and SHA-256 digest, worked out
/// as it arrived, with the digests of the entries that could be decoded on the way.
struct ArrivedArchive {
    std::uint64_t size = 0;
    std::string sha256_hex;
    ArrivedDigests arrived = {};
};

/// Downloads the archive of the plug-in's latest build into `files.part`, writing each piece as it
/// arrives, so that the connection is read on at its own pace and memory does not grow with the
/// archive. First the volume must have room for it: the catalogue's size before the request, the
/// announced length once the answer begins; else it fails with `not_enough_space_text`. Whatever
/// else ends the download (the service's failure, a broken connection, a write that fails, a
/// cancel) leaves what arrived in the file, for the caller to decide its fate; a failure before
/// any byte arrived leaves no file.
/// `pacer` is `paced`'s, reminded while nothing arrives.
[[nodiscard]] std::expected<ArrivedArchive, std::string>
download_archive(const CommandContext& context, const std::string& token, const Plugin& plugin,
                 const DownloadFiles& files, const InstallControl& paced, ProgressPacer& pacer);

} // namespace varn
