// The download of an install: from the service into the `.part` file, hashed on the way, and taken
// up again where it broke off when the connection is lost.

#include "plugins/download_archive.h"

#include "plugins/digest.h"
#include "plugins/free_space.h"
#include "service/hub_api.h"
#include "zip/content_ahead.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace varn {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The waits before the attempts in a row to take a cut download up again: a line that dropped
// out often comes back within seconds, and a service that went away is not asked in a tight loop.
constexpr std::array<milliseconds, resume_attempts> resume_waits{seconds(1), seconds(2), seconds(4)};

// What is worked out from the archive's bytes in their order: the digest of the whole, compared
// once all are in, before anything is unpacked; and the digests of the files, where the machine
// keeps up, so that the install record costs the extraction nothing.
class ArrivingArchive {
  public:
    ArrivingArchive() : m_ahead(m_arriving.observer()) {}

    void feed(std::span<const std::uint8_t> bytes) {
        m_digest.update(bytes);
        m_ahead.feed(bytes);
    }

    /// Decodes what still waits (unless the install is cancelled meanwhile) and answers it all.
    ArrivedArchive finish(std::uint64_t size, const InstallControl& paced) {
        m_ahead.finish([&paced] { return paced.cancelled(); });
        return {size, m_digest.hex(), m_arriving.take()};
    }

  private:
    Sha256 m_digest;
    ArrivingDigests m_arriving;
    zip::ContentAhead m_ahead; // after the digests it feeds, so that it ends first
};

// A download between its requests: the file so far, what its bytes gave, and what the next
// request for the rest carries.
struct Download {
    PartFile part;
    std::unique_ptr<ArrivingArchive> arriving;
    /// If-Range for the rest; empty when none is known, and then the whole is asked for again.
    std::string validator;
    /// The archive's length, once an answer told it.
    std::optional<std::uint64_t> total = std::nullopt;

    std::expected<void, std::string> start_over() {
        arriving = std::make_unique<ArrivingArchive>();
        return part.start_over();
    }
};

// Feeds the file's bytes to `arriving` in pieces, as if they were arriving; how many it fed. A
// read that fails ends it early, and the bytes after are asked for again.
std::uint64_t hash_again(const fs::path& path, ArrivingArchive& arriving, const InstallControl& paced) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    std::uint64_t fed = 0;
    while (file && !paced.cancelled()) {
        file.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0)
            break;
        arriving.feed(std::span(piece.data(), got));
        fed += got;
    }
    return fed;
}

// Takes up what an earlier download of this build left in its `.part` (a closed app, a crash, a
// failed install), when the validator of its answer was kept: its bytes are hashed again once,
// and the requests ask for the rest only. Without a validator the download starts afresh, as it
// does when the file is longer than the catalogue says the archive is.
std::expected<Download, std::string> take_up(const DownloadFiles& files, const Latest& latest,
                                             const InstallControl& paced) {
    auto arriving = std::make_unique<ArrivingArchive>();
    std::string validator = kept_validator(files);
    std::error_code error;
    const std::uint64_t length = fs::file_size(files.part, error);
    if (error || (latest.size > 0 && length > latest.size))
        validator.clear();
    const std::uint64_t kept = validator.empty() ? 0 : hash_again(files.part, *arriving, paced);
    auto part = PartFile::open(files, kept);
    if (!part)
        return std::unexpected(part.error());
    return Download{std::move(*part), std::move(arriving), kept > 0 ? std::move(validator) : std::string()};
}

// What every request of one download shares.
struct Fetch {
    const CommandContext& context;
    const std::string& token;
    const Plugin& plugin;
    fs::path folder;
    const InstallControl& paced;
    ProgressPacer& pacer;
};

// How one request for the archive ended.
struct Attempt {
    enum class End { Whole, Cut, StartOver, Failed } end = End::Failed;
    /// The failure's text, for Cut and Failed.
    std::string text = {};
};

// Takes the head of the answer to a request from `from` on: the rest (206 from there) or the
// whole archive (200, or any other success), for which the file and the digests start over and
// the new validator is kept. Answers false for a 206 from elsewhere, whose body is not taken.
std::expected<bool, std::string> take_head(const Fetch& fetch, Download& download, std::uint64_t from,
                                           const BodyHead& head) {
    const bool rest = head.status == 206;
    if (rest && head.range_start != from)
        return false;
    if (!rest && from > 0) {
        if (auto fresh = download.start_over(); !fresh)
            return std::unexpected(fresh.error());
    }
    // The head announces the bytes still to come.
    if (head.length) {
        if (auto room =
                check_free_space(fetch.context.disk, fetch.folder, *head.length, fetch.plugin.product);
            !room)
            return std::unexpected(room.error());
    }
    if (rest) {
        download.total = head.length ? std::optional(from + *head.length) : std::nullopt;
    } else {
        download.total = head.length;
        if (auto kept = download.part.keep_validator(fetch.context.disk, head); !kept)
            return std::unexpected(kept.error());
        download.validator = range_validator(head);
    }
    if (fetch.paced.on_progress)
        fetch.paced.on_progress({InstallPhase::Download, download.part.size(), download.total});
    return true;
}

// What a failed request means for the download. A lost connection (a body that broke off or
// went silent after a success head, or no connection for the rest of one) is taken up again; a
// range the service cannot serve (416) starts over; anything else (a refusal, a session that
// ended) ends the install. So does a service that cannot be reached for the first request: the
// user learns at once that it is out of reach instead of after the waits of every attempt.
Attempt ended_by(const HubFailure& failure, bool ranged, bool answered) {
    if (ranged && failure.status == 416)
        return {Attempt::End::StartOver};
    const bool lost = (failure.kind == HubFailureKind::Unreachable && ranged) ||
                      failure.kind == HubFailureKind::TimedOut ||
                      (failure.kind == HubFailureKind::BadAnswer && answered);
    return {lost ? Attempt::End::Cut : Attempt::End::Failed, failure.text};
}

// One request: for the rest from the file's end when it has bytes, else for the whole. The curl
// callback, on the task thread, writes each piece to the file as it comes and feeds it to the
// digests: nothing of it waits in memory, and the connection is never left unread while a
// buffer grows.
Attempt fetch_once(const Fetch& fetch, Download& download) {
    const std::uint64_t from = download.part.size();
    bool answered = false;
    bool elsewhere = false;
    // What ends the download from this side, other than a cancel.
    std::optional<std::string> failure;
    BodyObserver observer;
    observer.keeper = BodyKeeper::Observer;
    observer.on_head = [&](const BodyHead& head) {
        answered = true;
        auto taken = take_head(fetch, download, from, head);
        if (!taken)
            failure = taken.error();
        else
            elsewhere = !*taken;
    };
    observer.on_bytes = [&](std::span<const std::uint8_t> bytes) {
        if (failure || elsewhere)
            return;
        if (auto written = download.part.write(bytes); !written) {
            failure = written.error();
            return;
        }
        download.arriving->feed(bytes);
        if (fetch.paced.on_progress)
            fetch.paced.on_progress({InstallPhase::Download, download.part.size(), download.total});
    };
    // Asked after each piece and about once a second while nothing arrives, so a stalled
    // download still reports.
    observer.stop_requested = [&] {
        fetch.pacer.remind();
        return failure.has_value() || elsewhere || fetch.paced.cancelled();
    };
    std::optional<RangeRequest> range;
    if (from > 0)
        range = RangeRequest{from, download.validator};
    const auto answer = HubApi(fetch.context).download(fetch.token, fetch.plugin.slug, observer, range);
    if (failure)
        return {Attempt::End::Failed, *failure};
    if (elsewhere)
        return from > 0 ? Attempt{Attempt::End::StartOver}
                        : Attempt{Attempt::End::Failed, decoding_error_text};
    if (answer)
        return {Attempt::End::Whole};
    return ended_by(answer.error(), range.has_value(), answered);
}

// Waits before an attempt; whether a cancel came meanwhile, which ends the wait at once.
bool cancelled_while_waiting(const InstallControl& paced, milliseconds wait) {
    if (paced.cancel)
        return paced.cancel->cancelled_within(wait);
    std::this_thread::sleep_for(wait);
    return false;
}

// Fetches until the archive is whole. A lost connection is taken up again, up to
// `resume_attempts` times in a row, each after its wait and told as a `resume` event; an attempt
// that gets the file further than it ever was starts the count again. When they are used up, the
// last failure's text ends the install.
std::expected<void, std::string> fetch_whole(const Fetch& fetch, Download& download) {
    std::uint64_t furthest = download.part.size();
    unsigned misses = 0;
    for (;;) {
        // With nothing to ask for the rest by, the whole comes again.
        if (download.validator.empty() && download.part.size() > 0) {
            if (auto fresh = download.start_over(); !fresh)
                return std::unexpected(fresh.error());
        }
        const Attempt attempt = fetch_once(fetch, download);
        if (fetch.paced.cancelled())
            return std::unexpected(install_cancelled_text);
        if (attempt.end == Attempt::End::Whole)
            return {};
        if (attempt.end == Attempt::End::Failed)
            return std::unexpected(attempt.text);
        if (attempt.end == Attempt::End::StartOver) {
            // The next request asks for the whole, so this happens once before an answer.
            if (auto fresh = download.start_over(); !fresh)
                return std::unexpected(fresh.error());
            continue;
        }
        if (download.part.size() > furthest) {
            furthest = download.part.size();
            misses = 0;
        }
        if (misses == resume_attempts)
            return std::unexpected(attempt.text);
        ++misses;
        if (fetch.paced.on_progress)
            fetch.paced.on_progress({InstallPhase::Resume, download.part.size(), download.total, misses});
        if (cancelled_while_waiting(fetch.paced, resume_waits[misses - 1]))
            return std::unexpected(install_cancelled_text);
    }
}

} // namespace

std::expected<ArrivedArchive, std::string>
download_archive(const CommandContext& context, const std::string& token, const Plugin& plugin,
                 const DownloadFiles& files, const InstallControl& paced, ProgressPacer& pacer) {
    Disk& disk = context.disk;
    const Latest& latest = *plugin.latest;
    const Fetch fetch{context, token, plugin, files.part.parent_path(), paced, pacer};
    if (auto created = disk.create_directories(fetch.folder); !created)
        return std::unexpected(created.error());
    // Room for what is still to come: the bytes kept count, whether or not they are taken up.
    std::error_code error;
    const std::uint64_t on_disk = fs::file_size(files.part, error);
    const std::uint64_t needed = latest.size - (error ? 0 : std::min(latest.size, on_disk));
    if (auto room = check_free_space(disk, fetch.folder, needed, plugin.product); !room)
        return std::unexpected(room.error());
    auto download = take_up(files, latest, paced);
    if (paced.cancelled())
        return std::unexpected(install_cancelled_text);
    if (!download)
        return std::unexpected(download.error());

    // A file kept whole needs no request: its digest tells whether it is the build's.
    const bool whole = !latest.sha256.empty() && latest.size > 0 && download->part.size() == latest.size;
    std::expected<void, std::string> fetched;
    if (!whole)
        fetched = fetch_whole(fetch, *download);
    else if (paced.on_progress)
        paced.on_progress({InstallPhase::Download, latest.size, latest.size});
    auto closed = download->part.close();
    if (paced.cancelled())
        return std::unexpected(install_cancelled_text);
    // A file is only worth keeping with something in it: a refusal for want of room, or a
    // service that answered with a failure, leave none.
    if (download->part.size() == 0 && !fetched)
        discard_download(disk, files);
    if (!fetched)
        return std::unexpected(fetched.error());
    if (!closed)
        return std::unexpected(closed.error());
    return download->arriving->finish(download->part.size(), paced);
}

} // namespace varn
