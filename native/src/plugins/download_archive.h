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
/// archive. What an earlier download of the build left there is taken up when the validator of
/// its answer was kept: hashed again, then only the rest is asked for (If-Range); a file that is
/// whole already, by the catalogue's size and digest, needs no request. First the volume must
/// have room for what is still to come: by the catalogue's size before the request, by the
/// announced length once an answer begins; else it fails with `not_enough_space_text`.
///
/// A lost connection (none made, a body that broke off or went silent) is taken up again where
/// the file ends, up to `resume_attempts` times in a row without getting further, after waits of
/// 1, 2 and 4 s, each told as a `Resume` progress with its attempt; a service that sends the
/// whole archive again (200) has the file and its digests start over. Whatever else ends the
/// download (the service's failure, the attempts used up, a write that fails, a cancel) leaves
/// what arrived in the file, for the caller to decide its fate; a failure before any byte arrived
/// leaves no file.
/// `pacer` is `paced`'s, reminded while nothing arrives.
[[nodiscard]] std::expected<ArrivedArchive, std::string>
download_archive(const CommandContext& context, const std::string& token, const Plugin& plugin,
                 const DownloadFiles& files, const InstallControl& paced, ProgressPacer& pacer);

} // namespace varn
