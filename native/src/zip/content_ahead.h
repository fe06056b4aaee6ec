#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "zip/arriving_entries.h"
#include "zip/zip_archive.h"

namespace varn::zip {

/// Decodes the entries of an archive that is still arriving, on a thread of its own, and shows
/// each entry's content to an observer: on a connection slower than the machine, the work an
/// extraction's observers would do (hashing every file, say) is done while waiting for bytes.
///
/// Only stored and deflated entries whose local header states their sizes are followed (see
/// `ArrivingEntries`). An observer is finished only when its entry decoded to exactly the size
/// and CRC-32 its header states; what it saw is only worth using once the archive has arrived
/// whole, its digest is right and its central directory gives the entry the same identity.
///
/// It never holds the download up: once the decoding falls behind by more than a few MiB, it
/// stops, the entry being read is given up (its observer is dropped unfinished) and the rest is
/// left to the extraction. A machine that cannot keep up with the download has no time to spare,
/// and work begun there would only be wasted. The thread runs at the ordinary priority, so that
/// `finish` never waits long on a machine kept busy by other programs.
class ContentAhead final : private ArrivingEntries::Handler {
  public:
    using ObserverFactory = std::function<std::unique_ptr<FileContentObserver>(const EntryIdentity&)>;

    /// `queue_limit` bounds the bytes waiting for the decoding thread.
    explicit ContentAhead(ObserverFactory observe, std::size_t queue_limit = default_queue_limit);
    /// Gives up whatever is not decoded yet.
    ~ContentAhead() override;
    ContentAhead(const ContentAhead&) = delete;
    ContentAhead& operator=(const ContentAhead&) = delete;

    /// The next piece of the archive, from the thread that receives it.
    void feed(std::span<const std::uint8_t> piece);

    /// Decodes what is still waiting, then ends the thread: every entry that arrived whole and
    /// decoded right has had its observer finished when this returns.
    void finish();

    static constexpr std::size_t default_queue_limit = std::size_t{4} << 20;

  private:
    struct Item {
        enum class Kind { Begin, Data, End } kind = Kind::End;
        EntryIdentity entry;
        std::vector<std::uint8_t> bytes;
    };
    class Decoder;

    void begin(const EntryIdentity& entry) override;
    void data(std::span<const std::uint8_t> bytes) override;
    void end() override;
    bool push(Item item);
    void decode_items();
    void stop(bool abandon);

    ObserverFactory m_observe;
    std::size_t m_queue_limit;
    ArrivingEntries m_entries{*this};
    bool m_taking = false;      ///< the entry being read goes to the decoding thread
    bool m_fell_behind = false; ///< nothing more is followed

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::size_t m_queued_bytes = 0;
    std::vector<std::vector<std::uint8_t>> m_unused; ///< buffers to take the next bytes
    bool m_closed = false;
    bool m_abandoned = false;
    std::jthread m_thread;
};

} // namespace varn::zip
