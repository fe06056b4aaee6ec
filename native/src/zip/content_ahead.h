#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "zip/arriving_entries.h"
#include "zip/zip_archive.h"

namespace varn::zip {

/// What a `ContentAhead` may hold and follow. Past any of these it stops following for good.
struct ReadAheadLimits {
    /// Bytes waiting for the decoding thread. Every item queued is charged: an entry's beginning
    /// and end as well as each buffer of compressed bytes.
    std::size_t queue_bytes = std::size_t{4} << 20;
    /// Entries followed at most.
    std::uint64_t entries = 65536;
    /// Entries begun and not yet taken up by the decoding thread. Each costs it an observer made
    /// and finished, whatever its size: a run of small entries outpaces it on little memory.
    std::size_t waiting_entries = 1024;
};

/// What a `ContentAhead` has done so far, as its feeding thread sees it.
struct ReadAheadTally {
    std::uint64_t entries_followed = 0; ///< local headers read while following, within the limit
    std::size_t peak_queued_bytes = 0;  ///< the most charged against the queue's limit at once
    bool following = true;              ///< false once it has stopped for good
};

/// Decodes the entries of an archive that is still arriving, on a thread of its own, and shows
/// each entry's content to an observer: on a connection slower than the machine, the work an
/// extraction's observers would do (hashing every file, say) is done while waiting for bytes.
///
/// Only stored and deflated entries whose local header states their sizes are followed (see
/// `ArrivingEntries`). An observer is finished only when its entry decoded to exactly the size
/// and CRC-32 its header states; what it saw is only worth using once the archive has arrived
/// whole, its digest is right and its central directory gives the entry the same identity.
///
/// It never holds the download up and holds a bounded amount: once what waits for the decoding
/// would pass its `ReadAheadLimits`, it stops following for good, the entry being read is given
/// up (whatever of it waits is dropped at once, its observer cut short: what it saw is the
/// content's true beginning, which the extraction may go on from) and the rest is left to the
/// extraction. Its thread runs at a lowered priority (`lower_thread_priority`): it only helps
/// while a core is free, so where none is (a download as fast as the machine, other programs
/// busy) it falls behind and stops instead of slowing the download or the rest of the machine.
/// Once the download is in, the entries that wait are few, and the thread gets the core the
/// download leaves.
class ContentAhead final : private ArrivingEntries::Handler {
  public:
    /// Makes an entry's observer, on the decoding thread. Answering none stops the following for
    /// good: that entry and every later one are left to the extraction.
    using ObserverFactory = std::function<std::unique_ptr<FileContentObserver>(const EntryIdentity&)>;

    explicit ContentAhead(ObserverFactory observe, ReadAheadLimits limits = {});
    /// Gives up whatever is not decoded yet.
    ~ContentAhead() override;
    ContentAhead(const ContentAhead&) = delete;
    ContentAhead& operator=(const ContentAhead&) = delete;

    /// The next piece of the archive, from the thread that receives it.
    void feed(std::span<const std::uint8_t> piece);

    /// Decodes the entries that arrived whole and still wait, then ends the thread: each of them
    /// that decoded right has had its observer finished when this returns. An entry still
    /// arriving is given up. `stop_requested` is asked every few milliseconds while it waits;
    /// once it answers true, everything not decoded yet is given up at once.
    void finish(const std::function<bool()>& stop_requested = {});

    /// From the feeding thread.
    [[nodiscard]] ReadAheadTally tally() const;

  private:
    struct Item {
        enum class Kind { Begin, Data, End } kind = Kind::End;
        std::uint64_t serial = 0; ///< of the entry, counting local headers from 1
        EntryIdentity entry;      ///< of a beginning
        std::vector<std::uint8_t> bytes;
        std::size_t charge = 0; ///< against the queue's limit
    };
    class Decoder;
    struct Workspace;
    static constexpr std::uint64_t no_entry = std::numeric_limits<std::uint64_t>::max();

    void begin(const EntryIdentity& entry) override;
    void data(std::span<const std::uint8_t> bytes) override;
    void end() override;

    // The feeding thread's side.
    bool charge(std::size_t bytes);
    std::vector<std::uint8_t> new_buffer(std::size_t size);
    void give_up(std::uint64_t serial);
    void send();

    // The decoding thread's side.
    void decode_items();
    void decode(Item& item, Workspace& workspace);

    void forget(const Item& item);
    void drop_from(std::uint64_t serial);
    bool decoded_unless_stopped(const std::function<bool()>& stop_requested);
    void abandon();

    ObserverFactory m_observe;
    ReadAheadLimits m_limits;

    // Only the feeding thread touches these.
    ArrivingEntries m_entries{*this};
    std::uint64_t m_serial = 0;     ///< of the entry read last
    bool m_taking = false;          ///< the entry being read goes to the decoding thread
    std::uint64_t m_entry_left = 0; ///< its compressed bytes still to come
    std::vector<Item> m_outgoing;   ///< gathered during one `feed`, sent at its end
    std::optional<Item> m_filling;  ///< a buffer of data not yet full
    std::size_t m_filling_size = 0; ///< what fills it
    std::size_t m_peak_queued_bytes = 0;

    std::atomic<std::size_t> m_queued_bytes{0};           ///< charged: gathered, queued or being decoded
    std::atomic<std::size_t> m_waiting_entries{0};        ///< beginnings gathered, queued or being decoded
    std::atomic<std::uint64_t> m_first_dropped{no_entry}; ///< no entry from this one on is decoded

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::vector<std::vector<std::uint8_t>> m_unused; ///< whole buffers to take the next bytes
    bool m_decoder_waiting = false;
    bool m_decoding_done = false;
    bool m_closed = false;
    bool m_abandoned = false;
    std::jthread m_thread;
};

} // namespace varn::zip
