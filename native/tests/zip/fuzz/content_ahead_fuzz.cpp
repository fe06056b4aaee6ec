// libFuzzer target: follows any stream, archive or not, as `ContentAhead` follows a download. The
// first bytes pick the limits on the queue, on entries and on entries waiting (small ones too), the sizes of
// the pieces the stream arrives in, how far the decoding thread may run between two pieces (so that it falls
// behind), when the observer factory answers none and how the following ends (`finish` with or
// without a question that stops it, or the destructor). It checks what the read-ahead promises:
// an observer it finishes saw exactly the content that its local header states, decoded here
// from the stream's own bytes with zlib; one it cuts short saw a true beginning of it (zlib's
// output from the bytes that arrived agrees with it as far as both go); no observer hears of
// anything after its finish or cut, or once the read-ahead is done; no more entries are observed
// than the limit, and the queue's charge never passes its limit.

#include "zip/content_ahead.h"
#include "zip/zip_entry.h"

#include <zlib.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace {

using varn::zip::EntryIdentity;

constexpr std::array<std::size_t, 9> queue_limits = {0, 100, 300, 1000, 4000, 16384, 65536, 300000, 1 << 20};
constexpr std::array<std::uint64_t, 7> entry_limits = {1, 2, 3, 5, 8, 16, 65536};
constexpr std::array<std::size_t, 4> waiting_limits = {1, 4, 64, 1024};
constexpr std::array<std::size_t, 5> largest_pieces = {1, 7, 64, 1000, 70000};
constexpr std::size_t control_bytes = 5;

// Lets the decoding thread take a number of steps (an observer made, a piece of content shown),
// then holds it until more are given, or for good once opened.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open || m_steps > 0; });
        if (!m_open)
            --m_steps;
    }
    void give(unsigned steps) {
        {
            const std::lock_guard guard(m_mutex);
            m_steps += steps;
        }
        m_changed.notify_all();
    }
    void open() {
        {
            const std::lock_guard guard(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_steps = 0;
    bool m_open = false;
};

struct Seen {
    EntryIdentity entry;
    std::string content;
    bool finished = false;
    bool cut = false;
};

class Observer final : public varn::zip::FileContentObserver {
  public:
    Observer(Seen& seen, Gate& gate, const bool& done) : m_seen(seen), m_gate(gate), m_done(done) {}
    void update(std::span<const std::uint8_t> bytes) override {
        if (m_seen.finished || m_seen.cut || m_done)
            __builtin_trap(); // content after the finish, or after the read-ahead was done
        m_gate.pass();
        m_seen.content.append(bytes.begin(), bytes.end());
    }
    void finish() override {
        if (m_seen.finished || m_seen.cut || m_done)
            __builtin_trap();
        m_seen.finished = true;
    }
    void cut_short() override {
        if (m_seen.finished || m_seen.cut || m_done)
            __builtin_trap();
        m_seen.cut = true;
    }

  private:
    Seen& m_seen;
    Gate& m_gate;
    const bool& m_done;
};

std::uint32_t u16_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return bytes[at] | (bytes[at + 1] << 8);
}

// Where the entry's compressed bytes start in the stream (its local header has arrived whole).
std::uint64_t data_start(std::span<const std::uint8_t> stream, const EntryIdentity& entry) {
    return entry.local_header_offset + varn::zip::local_header_size +
           u16_at(stream, entry.local_header_offset + 26) + u16_at(stream, entry.local_header_offset + 28);
}

// The entry's content as far as zlib decodes it from `compressed`, up to one byte past its stated
// size; whether the stream ended.
std::pair<std::string, bool> zlib_content(std::span<const std::uint8_t> compressed,
                                          const EntryIdentity& entry) {
    if (entry.method == 0)
        return {std::string(compressed.begin(), compressed.end()), true};
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    std::string out(entry.uncompressed_size + 1, '\0');
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return {out, status == Z_STREAM_END};
}

// The content the entry's local header states, decoded here with zlib; none when zlib does not
// decode it (where zlib and ISA-L differ on a damaged stream, the size and CRC-32 still hold).
std::optional<std::string> stated_content(std::span<const std::uint8_t> stream, const EntryIdentity& entry) {
    const std::uint64_t start = data_start(stream, entry);
    if (start > stream.size() || entry.compressed_size > stream.size() - start)
        __builtin_trap(); // finished before its bytes arrived
    auto [content, ended] = zlib_content(stream.subspan(start, entry.compressed_size), entry);
    if (!ended)
        return std::nullopt;
    return content;
}

void check_finished(std::span<const std::uint8_t> stream, const Seen& seen) {
    const EntryIdentity& entry = seen.entry;
    if (seen.content.size() != entry.uncompressed_size ||
        crc32(0, reinterpret_cast<const Bytef*>(seen.content.data()),
              static_cast<uInt>(seen.content.size())) != entry.crc32)
        __builtin_trap(); // finished with content other than its header states
    const auto stated = stated_content(stream, entry);
    if (stated && *stated != seen.content)
        __builtin_trap();
}

// An observer cut short saw a true beginning of its entry's content, no more than its stated size:
// zlib's content from the bytes of the entry that arrived agrees with it as far as both go (a
// stored one holds no byte that did not arrive).
void check_cut(std::span<const std::uint8_t> stream, const Seen& seen) {
    const EntryIdentity& entry = seen.entry;
    const std::uint64_t start = std::min<std::uint64_t>(data_start(stream, entry), stream.size());
    const auto arrived =
        stream.subspan(start, std::min<std::uint64_t>(entry.compressed_size, stream.size() - start));
    const std::string decoded = zlib_content(arrived, entry).first;
    const std::size_t common = std::min(decoded.size(), seen.content.size());
    if (seen.content.size() > entry.uncompressed_size ||
        decoded.compare(0, common, seen.content, 0, common) != 0 ||
        (entry.method == 0 && seen.content.size() > decoded.size()))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < control_bytes)
        return 0;
    const varn::zip::ReadAheadLimits limits{.queue_bytes = queue_limits[data[0] % queue_limits.size()],
                                            .entries = entry_limits[data[1] % entry_limits.size()],
                                            .waiting_entries =
                                                waiting_limits[(data[1] >> 4) % waiting_limits.size()]};
    const unsigned steps_per_piece = data[2] % 4; // none: the decoding thread runs freely
    std::uint32_t random = 0x9e3779b9u ^ data[3];
    const std::size_t largest_piece = largest_pieces[(data[3] >> 4) % largest_pieces.size()];
    const unsigned ending = data[4] % 4;
    const unsigned observers_made = (data[4] >> 2) % 8; // then the factory answers none; 0: never
    const std::span<const std::uint8_t> stream(data + control_bytes, size - control_bytes);

    Gate gate;
    if (steps_per_piece == 0)
        gate.open();
    bool done = false;
    std::map<std::uint64_t, Seen> seen; // by the order they were made in
    std::uint64_t made = 0;
    {
        auto ahead = std::make_unique<varn::zip::ContentAhead>(
            [&](const EntryIdentity& entry) -> std::unique_ptr<varn::zip::FileContentObserver> {
                gate.pass();
                if (observers_made != 0 && made == observers_made)
                    return nullptr;
                Seen& into = seen[made++];
                into.entry = entry;
                return std::make_unique<Observer>(into, gate, done);
            },
            limits);
        for (std::size_t offset = 0; offset < stream.size();) {
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            const std::size_t piece =
                std::min<std::size_t>(1 + random % largest_piece, stream.size() - offset);
            ahead->feed(stream.subspan(offset, piece));
            offset += piece;
            gate.give(steps_per_piece);
        }
        unsigned asked = 0;
        switch (ending) {
        case 0:
            gate.open();
            ahead->finish();
            break;
        case 1:
        case 2:
            // Stops at the first question, asked at once, or at the second, a few milliseconds on.
            ahead->finish([&] {
                gate.open();
                return ++asked >= ending;
            });
            break;
        default:
            gate.open();
            break; // the destructor gives everything up
        }
        const varn::zip::ReadAheadTally tally = ahead->tally();
        if (tally.peak_queued_bytes > limits.queue_bytes || tally.entries_followed > limits.entries)
            __builtin_trap();
        // Once `finish` returned nothing more is heard of; the destructor waits for the thread.
        done = ending != 3;
        ahead.reset();
        done = true;
    }
    if (made > limits.entries)
        __builtin_trap();
    for (const auto& [order, one] : seen) {
        if (one.finished)
            check_finished(stream, one);
        if (one.cut)
            check_cut(stream, one);
    }
    return 0;
}
