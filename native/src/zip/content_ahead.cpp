#include "zip/content_ahead.h"

#include "zip/crc32.h"
#include "zip/method_decoders.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <system_error>

namespace varn::zip {

namespace {

// Pieces of the archive travel to the decoding thread gathered into buffers of this size.
constexpr std::size_t buffer_size = output_piece;

} // namespace

// One entry's decoding, fed its compressed bytes piece by piece: checks them against the size and
// CRC-32 its header states and shows the content to the observer.
class ContentAhead::Decoder {
  public:
    Decoder(const EntryIdentity& entry, std::unique_ptr<FileContentObserver> observer, inflate_state& inflate,
            std::vector<std::uint8_t>& out)
        : m_entry(entry), m_observer(std::move(observer)), m_inflate(inflate), m_out(out) {
        if (m_entry.method == static_cast<std::uint16_t>(Method::Deflate)) {
            isal_inflate_init(&m_inflate);
            m_inflate.crc_flag = ISAL_DEFLATE;
        }
    }

    /// False once the bytes turned out not to be the content the header states.
    bool take(std::span<const std::uint8_t> bytes) {
        if (m_entry.method == static_cast<std::uint16_t>(Method::Stored))
            return content(bytes);
        m_inflate.next_in = const_cast<std::uint8_t*>(bytes.data());
        m_inflate.avail_in = static_cast<std::uint32_t>(bytes.size()); // pieces are far below 4 GiB
        while (m_inflate.block_state != ISAL_BLOCK_FINISH) {
            const std::uint32_t available_before = m_inflate.avail_in;
            m_inflate.next_out = m_out.data();
            m_inflate.avail_out = static_cast<std::uint32_t>(m_out.size());
            if (isal_inflate(&m_inflate) < 0)
                return false;
            const std::size_t produced = m_out.size() - m_inflate.avail_out;
            if (!content({m_out.data(), produced}))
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

  private:
    bool content(std::span<const std::uint8_t> bytes) {
        if (bytes.size() > m_entry.uncompressed_size - m_size)
            return false;
        m_size += bytes.size();
        m_crc = crc32_update(m_crc, bytes);
        if (!bytes.empty())
            m_observer->update(bytes);
        return true;
    }

    EntryIdentity m_entry;
    std::unique_ptr<FileContentObserver> m_observer;
    inflate_state& m_inflate;
    std::vector<std::uint8_t>& m_out;
    std::uint64_t m_size = 0;
    std::uint32_t m_crc = 0;
};

ContentAhead::ContentAhead(ObserverFactory observe, std::size_t queue_limit)
    : m_observe(std::move(observe)), m_queue_limit(std::max(queue_limit, buffer_size)) {
    try {
        m_thread = std::jthread([this] { decode_items(); });
    } catch (const std::system_error&) {
        // no thread to be had: nothing is decoded ahead, and the extraction does it all
    }
}

ContentAhead::~ContentAhead() {
    stop(true);
}

void ContentAhead::feed(std::span<const std::uint8_t> piece) {
    if (m_thread.joinable() && !m_fell_behind)
        m_entries.feed(piece);
}

void ContentAhead::finish() {
    stop(false);
}

void ContentAhead::stop(bool abandon) {
    {
        const std::lock_guard guard(m_mutex);
        m_closed = true;
        m_abandoned = m_abandoned || abandon;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool ContentAhead::push(Item item) {
    {
        const std::lock_guard guard(m_mutex);
        if (m_closed)
            return false;
        m_queue.push_back(std::move(item));
    }
    m_changed.notify_all();
    return true;
}

void ContentAhead::begin(const EntryIdentity& entry) {
    const bool decodable = entry.method == static_cast<std::uint16_t>(Method::Stored) ||
                           entry.method == static_cast<std::uint16_t>(Method::Deflate);
    m_taking = decodable && push(Item{Item::Kind::Begin, entry, {}});
}

void ContentAhead::data(std::span<const std::uint8_t> bytes) {
    if (!m_taking)
        return;
    bool filled = false;
    {
        const std::lock_guard guard(m_mutex);
        while (!bytes.empty()) {
            // The last buffer waiting is not being decoded yet, so it may still grow.
            if (m_queue.empty() || m_queue.back().kind != Item::Kind::Data ||
                m_queue.back().bytes.size() == buffer_size) {
                if (m_queued_bytes + buffer_size > m_queue_limit) {
                    m_taking = false;
                    m_fell_behind = true;
                    break;
                }
                std::vector<std::uint8_t> buffer;
                if (!m_unused.empty()) {
                    buffer = std::move(m_unused.back());
                    m_unused.pop_back();
                }
                buffer.clear();
                buffer.reserve(buffer_size);
                m_queue.push_back(Item{Item::Kind::Data, {}, std::move(buffer)});
                m_queued_bytes += buffer_size;
            }
            std::vector<std::uint8_t>& buffer = m_queue.back().bytes;
            const std::size_t take = std::min(bytes.size(), buffer_size - buffer.size());
            buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            filled = filled || buffer.size() == buffer_size;
        }
    }
    // The decoding thread is woken for whole buffers (and for each beginning and end), not for
    // every piece the connection hands over, which would cost a system call each.
    if (filled)
        m_changed.notify_all();
}

void ContentAhead::end() {
    // An entry given up has no end: the decoding thread drops it at the next beginning or when
    // the queue closes.
    if (m_taking)
        m_taking = push(Item{Item::Kind::End, {}, {}});
}

void ContentAhead::decode_items() {
    const auto inflate = std::make_unique<inflate_state>();
    std::vector<std::uint8_t> out(buffer_size);
    std::unique_ptr<Decoder> current;
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_abandoned || !m_queue.empty() || m_closed; });
            if (m_abandoned || m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        switch (item.kind) {
        case Item::Kind::Begin:
            current.reset();
            if (auto observer = m_observe(item.entry))
                current = std::make_unique<Decoder>(item.entry, std::move(observer), *inflate, out);
            break;
        case Item::Kind::Data:
            if (current && !current->take(item.bytes))
                current.reset();
            {
                const std::lock_guard guard(m_mutex);
                m_queued_bytes -= buffer_size;
                m_unused.push_back(std::move(item.bytes));
            }
            break;
        case Item::Kind::End:
            if (current)
                current->end();
            current.reset();
            break;
        }
    }
}

} // namespace varn::zip
