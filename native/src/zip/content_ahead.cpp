#include "zip/content_ahead.h"

#include "platform/thread_priority.h"
#include "zip/crc32.h"
#include "zip/method_decoders.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace varn::zip {

namespace {

// Pieces of the archive travel to the decoding thread gathered into buffers of this size (or of
// what is left of the entry, when that is less).
constexpr std::size_t buffer_size = output_piece;

// Items the decoding thread takes at once: an archive of many small entries then costs it a lock
// per batch, not per item, and what it holds outside the queue stays small.
constexpr std::size_t batch_items = 64;

// How often `finish` asks whether to stop while it waits.
constexpr auto stop_poll = std::chrono::milliseconds(10);

// Lowers `value` to `to` unless it is lower already.
void lower(std::atomic<std::uint64_t>& value, std::uint64_t to) {
    std::uint64_t now = value.load();
    while (to < now && !value.compare_exchange_weak(now, to)) {
    }
}

} // namespace

// One entry's decoding, fed its compressed bytes piece by piece: checks them against the size and
// CRC-32 its header states and shows the content to the observer. It gives up as soon as its
// entry is dropped, between any two pieces of output.
class ContentAhead::Decoder {
  public:
    Decoder(const Item& begin, std::unique_ptr<FileContentObserver> observer,
            const std::atomic<std::uint64_t>& first_dropped, inflate_state& inflate,
            std::vector<std::uint8_t>& out)
        : m_serial(begin.serial), m_entry(begin.entry), m_observer(std::move(observer)),
          m_first_dropped(first_dropped), m_inflate(inflate), m_out(out) {
        if (m_entry.method == static_cast<std::uint16_t>(Method::Deflate)) {
            isal_inflate_init(&m_inflate);
            m_inflate.crc_flag = ISAL_DEFLATE;
        }
    }

    [[nodiscard]] std::uint64_t serial() const { return m_serial; }
    [[nodiscard]] bool dropped() const { return m_serial >= m_first_dropped.load(std::memory_order_relaxed); }

    /// False once the bytes turned out not to be the content the header states, or the entry
    /// was dropped.
    bool take(std::span<const std::uint8_t> bytes) {
        if (m_entry.method == static_cast<std::uint16_t>(Method::Stored))
            return content(bytes);
        m_inflate.next_in = const_cast<std::uint8_t*>(bytes.data());
        m_inflate.avail_in = static_cast<std::uint32_t>(bytes.size()); // pieces are far below 4 GiB
        while (m_inflate.block_state != ISAL_BLOCK_FINISH) {
            const std::uint32_t available_before = m_inflate.avail_in;
            m_inflate.next_out = m_out.data();
            m_inflate.avail_out = static_cast<std::uint32_t>(m_out.size());
            if (isal_inflate(&m_inflate) < 0) {
                m_wrong = true;
                return false;
            }
            const std::size_t produced = m_out.size() - m_inflate.avail_out;
            // A small piece may inflate to a great deal: each piece of output is a point to stop.
            if (!content({m_out.data(), produced}) || dropped())
                return false;
            if ((m_inflate.avail_in == 0 && produced < m_out.size()) ||
                (produced == 0 && m_inflate.avail_in == available_before))
                break;
        }
        return true;
    }

    /// Finishes the observer if the content is whole and right.
    void end() {
        const bool stream_ended = m_entry.method == static_cast<std::uint16_t>(Method::Stored) ||
                                  m_inflate.block_state == ISAL_BLOCK_FINISH;
        if (stream_ended && m_size == m_entry.uncompressed_size && m_crc == m_entry.crc32)
            m_observer->finish();
    }

    /// Ends the entry before its end, once it was dropped: what the observer saw is the true
    /// beginning of the content unless some of it turned out wrong.
    void cut_short() {
        if (!m_wrong)
            m_observer->cut_short();
    }

  private:
    bool content(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > m_entry.uncompressed_size - m_size) {
            m_wrong = true;
            return false;
        }
        m_size += bytes.size();
        m_crc = crc32_update(m_crc, bytes);
        if (!bytes.empty())
            m_observer->update(bytes);
        return true;
    }

    std::uint64_t m_serial;
    EntryIdentity m_entry;
    std::unique_ptr<FileContentObserver> m_observer;
    const std::atomic<std::uint64_t>& m_first_dropped;
    inflate_state& m_inflate;
    std::vector<std::uint8_t>& m_out;
    std::uint64_t m_size = 0;
    std::uint32_t m_crc = 0;
    bool m_wrong = false; ///< the content is not what the header states
};

// What the decoding thread keeps from one item to the next.
struct ContentAhead::Workspace {
    inflate_state inflate{};
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(buffer_size);
    std::unique_ptr<Decoder> current;
    std::vector<std::vector<std::uint8_t>> spent; ///< whole buffers to hand back
};

ContentAhead::ContentAhead(ObserverFactory observe, ReadAheadLimits limits)
    : m_observe(std::move(observe)), m_limits(limits) {
    try {
        m_thread = std::jthread([this] { decode_items(); });
    } catch (const std::system_error&) {
        // no thread to be had: nothing is decoded ahead, and the extraction does it all
    }
}

ContentAhead::~ContentAhead() {
    abandon();
}

ReadAheadTally ContentAhead::tally() const {
    return {std::min(m_serial, m_limits.entries), m_peak_queued_bytes,
            m_entries.following() && m_first_dropped.load() == no_entry};
}

void ContentAhead::feed(std::span<const std::uint8_t> piece) {
    if (!m_thread.joinable() || !m_entries.following())
        return;
    // The decoding thread may have been told to take no more entries.
    if (const std::uint64_t first = m_first_dropped.load(std::memory_order_relaxed); first != no_entry)
        give_up(first);
    else
        m_entries.feed(piece);
    send();
}

void ContentAhead::finish(const std::function<bool()>& stop_requested) {
    if (!m_thread.joinable())
        return;
    // An entry still arriving can never be finished: nothing more of it is decoded.
    if (m_taking)
        give_up(m_serial);
    send();
    {
        const std::lock_guard guard(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    if (stop_requested && !decoded_unless_stopped(stop_requested)) {
        abandon();
        return;
    }
    m_thread.join();
}

// Waits for the decoding thread to be done, asking `stop_requested` first and then every few
// milliseconds; false once it answered true.
bool ContentAhead::decoded_unless_stopped(const std::function<bool()>& stop_requested) {
    for (;;) {
        if (stop_requested())
            return false;
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_for(lock, stop_poll, [this] { return m_decoding_done; }))
            return true;
    }
}

void ContentAhead::abandon() {
    lower(m_first_dropped, 0);
    {
        const std::lock_guard guard(m_mutex);
        m_closed = true;
        m_abandoned = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool ContentAhead::charge(std::size_t bytes) {
    const std::size_t queued = m_queued_bytes.load(std::memory_order_relaxed);
    if (bytes > m_limits.queue_bytes || queued > m_limits.queue_bytes - bytes)
        return false;
    // Only this thread adds, so what it read is at least what there is now.
    m_peak_queued_bytes = std::max(m_peak_queued_bytes, m_queued_bytes.fetch_add(bytes) + bytes);
    return true;
}

std::vector<std::uint8_t> ContentAhead::new_buffer(std::size_t size) {
    std::vector<std::uint8_t> buffer;
    if (size == buffer_size) {
        const std::lock_guard guard(m_mutex);
        if (!m_unused.empty()) {
            buffer = std::move(m_unused.back());
            m_unused.pop_back();
        }
    }
    buffer.clear();
    buffer.reserve(size);
    return buffer;
}

void ContentAhead::begin(const EntryIdentity& entry) {
    ++m_serial;
    m_taking = false;
    if (m_serial > m_limits.entries) {
        give_up(m_serial);
        return;
    }
    const bool decodable = entry.method == static_cast<std::uint16_t>(Method::Stored) ||
                           entry.method == static_cast<std::uint16_t>(Method::Deflate);
    if (!decodable)
        return;
    // The end is charged with the beginning, so that an entry whose bytes all fit is never given
    // up for want of room for its end.
    if (m_waiting_entries.load(std::memory_order_relaxed) >= m_limits.waiting_entries ||
        !charge(2 * sizeof(Item))) {
        give_up(m_serial);
        return;
    }
    ++m_waiting_entries;
    m_outgoing.push_back(Item{Item::Kind::Begin, m_serial, entry, {}, sizeof(Item)});
    m_taking = true;
    m_entry_left = entry.compressed_size;
}

void ContentAhead::data(std::span<const std::uint8_t> bytes) {
    while (m_taking && !bytes.empty()) {
        if (!m_filling) {
            const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, m_entry_left));
            if (!charge(sizeof(Item) + size)) {
                give_up(m_serial);
                return;
            }
            m_filling = Item{Item::Kind::Data, m_serial, {}, new_buffer(size), sizeof(Item) + size};
            m_filling_size = size;
        }
        std::vector<std::uint8_t>& buffer = m_filling->bytes;
        const std::size_t take = std::min(bytes.size(), m_filling_size - buffer.size());
        buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        m_entry_left -= take;
        if (buffer.size() == m_filling_size) {
            m_outgoing.push_back(std::move(*m_filling));
            m_filling.reset();
        }
    }
}

void ContentAhead::end() {
    if (m_taking)
        m_outgoing.push_back(Item{Item::Kind::End, m_serial, {}, {}, sizeof(Item)});
    m_taking = false;
}

// Stops following for good and drops everything of entry `serial` and later, wherever it waits.
void ContentAhead::give_up(std::uint64_t serial) {
    if (m_taking)
        m_queued_bytes -= sizeof(Item); // the end charged with the beginning
    m_taking = false;
    m_entries.stop();
    if (m_filling) {
        m_queued_bytes -= m_filling->charge;
        m_filling.reset();
    }
    while (!m_outgoing.empty() && m_outgoing.back().serial >= serial) {
        forget(m_outgoing.back());
        m_outgoing.pop_back();
    }
    drop_from(serial);
}

// Takes an item that is done with, or dropped, off the counts it is in.
void ContentAhead::forget(const Item& item) {
    m_queued_bytes -= item.charge;
    if (item.kind == Item::Kind::Begin)
        --m_waiting_entries;
}

// Hands what `feed` gathered to the decoding thread, waking it only when it waits: a system call
// per piece that arrives, or per small entry, would cost the download more than the work saves.
void ContentAhead::send() {
    if (m_outgoing.empty())
        return;
    bool wake = false;
    {
        const std::lock_guard guard(m_mutex);
        for (Item& item : m_outgoing)
            m_queue.push_back(std::move(item));
        wake = m_decoder_waiting;
    }
    m_outgoing.clear();
    if (wake)
        m_changed.notify_all();
}

// From either thread: no entry from `serial` on is decoded, and what of them waits in the queue
// goes now, with the spare buffers.
void ContentAhead::drop_from(std::uint64_t serial) {
    lower(m_first_dropped, serial);
    std::deque<Item> dropped;
    std::vector<std::vector<std::uint8_t>> unused;
    {
        const std::lock_guard guard(m_mutex);
        while (!m_queue.empty() && m_queue.back().serial >= serial) {
            forget(m_queue.back());
            dropped.push_front(std::move(m_queue.back()));
            m_queue.pop_back();
        }
        unused.swap(m_unused);
    }
    // The memory is given back outside the lock.
}

void ContentAhead::decode_items() {
    lower_thread_priority();
    const auto workspace = std::make_unique<Workspace>();
    std::vector<Item> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            for (std::vector<std::uint8_t>& buffer : workspace->spent)
                m_unused.push_back(std::move(buffer));
            workspace->spent.clear();
            m_decoder_waiting = true;
            m_changed.wait(lock, [this] { return m_abandoned || !m_queue.empty() || m_closed; });
            m_decoder_waiting = false;
            if (m_abandoned || m_queue.empty())
                break;
            // Up to the first buffer of data: what stays queued can still be dropped at once.
            while (!m_queue.empty() && batch.size() < batch_items) {
                const bool data = m_queue.front().kind == Item::Kind::Data;
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
                if (data)
                    break;
            }
        }
        for (Item& item : batch) {
            decode(item, *workspace);
            forget(item);
            if (item.bytes.capacity() == buffer_size)
                workspace->spent.push_back(std::move(item.bytes));
        }
        batch.clear();
    }
    // Whatever entry is left was given up: the thread only ends once nothing more arrives.
    if (workspace->current)
        workspace->current->cut_short();
    workspace->current.reset();
    {
        const std::lock_guard guard(m_mutex);
        m_decoding_done = true;
    }
    m_changed.notify_all();
}

void ContentAhead::decode(Item& item, Workspace& workspace) {
    std::unique_ptr<Decoder>& current = workspace.current;
    if (current && current->dropped()) {
        current->cut_short();
        current.reset();
    }
    if (item.serial >= m_first_dropped.load(std::memory_order_relaxed))
        return;
    switch (item.kind) {
    case Item::Kind::Begin:
        current.reset();
        if (auto observer = m_observe(item.entry))
            current = std::make_unique<Decoder>(item, std::move(observer), m_first_dropped, workspace.inflate,
                                                workspace.out);
        else
            drop_from(item.serial);
        break;
    case Item::Kind::Data:
        if (current && current->serial() == item.serial && !current->take(item.bytes)) {
            current->cut_short();
            current.reset();
        }
        break;
    case Item::Kind::End:
        if (current && current->serial() == item.serial)
            current->end();
        current.reset();
        break;
    }
}

} // namespace varn::zip
