// The download of an install: from the service into the `.part` file, hashed on the way.

#include "plugins/download_archive.h"

#include "plugins/digest.h"
#include "plugins/free_space.h"
#include "service/hub_api.h"
#include "zip/content_ahead.h"

#include <optional>

namespace varn {

std::expected<ArrivedArchive, std::string>
download_archive(const CommandContext& context, const std::string& token, const Plugin& plugin,
                 const DownloadFiles& files, const InstallControl& paced, ProgressPacer& pacer) {
    Disk& disk = context.disk;
    const std::filesystem::path folder = files.part.parent_path();
    if (auto created = disk.create_directories(folder); !created)
        return std::unexpected(created.error());
    if (auto room = check_free_space(disk, folder, plugin.latest->size, plugin.product); !room)
        return std::unexpected(room.error());
    auto part = PartFile::open(files, 0);
    if (!part)
        return std::unexpected(part.error());

    // The digest is worked out while the bytes arrive; it is compared once all are in, before
    // anything is unpacked. So are the digests of the files, where the machine keeps up: the
    // install record then costs the extraction nothing.
    Sha256 digest;
    ArrivingDigests arriving;
    zip::ContentAhead ahead(arriving.observer());
    std::optional<std::uint64_t> announced;
    // What ends the download from this side, other than a cancel.
    std::optional<std::string> failure;
    BodyObserver observer;
    observer.keeper = BodyKeeper::Observer;
    observer.on_head = [&](const BodyHead& head) {
        announced = head.length;
        if (head.length) {
            if (auto room = check_free_space(disk, folder, *head.length, plugin.product); !room) {
                failure = room.error();
                return;
            }
        }
        if (auto kept = part->keep_validator(disk, head); !kept)
            failure = kept.error();
        if (paced.on_progress)
            paced.on_progress({InstallPhase::Download, 0, head.length});
    };
    observer.on_bytes = [&](std::span<const std::uint8_t> bytes) {
        if (failure)
            return;
        if (auto written = part->write(bytes); !written) {
            failure = written.error();
            return;
        }
        digest.update(bytes);
        ahead.feed(bytes);
        if (paced.on_progress)
            paced.on_progress({InstallPhase::Download, part->size(), announced});
    };
    // Asked after each piece and about once a second while nothing arrives, so a stalled
    // download still reports.
    observer.stop_requested = [&] {
        pacer.remind();
        return failure.has_value() || paced.cancelled();
    };
    const auto answer = HubApi(context).download(token, plugin.slug, observer);
    auto closed = part->close();
    if (paced.cancelled())
        return std::unexpected(install_cancelled_text);
    // A file is only worth keeping with something in it: a refusal for want of room, or a
    // service that answered with a failure, leave none.
    if (part->size() == 0 && (failure || !answer))
        discard_download(disk, files);
    if (failure)
        return std::unexpected(*failure);
    if (!answer)
        return std::unexpected(answer.error().text);
    if (!closed)
        return std::unexpected(closed.error());
    ahead.finish([&paced] { return paced.cancelled(); });
    return ArrivedArchive{part->size(), digest.hex(), arriving.take()};
}

} // namespace varn
