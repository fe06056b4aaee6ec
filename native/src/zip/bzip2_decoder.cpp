// Method 12, bzip2, through libbz2's streaming decompressor; the blocks of a large entry are
// decoded on two threads (see bzip2_blocks.h).

#include "zip/method_decoders.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <future>
#include <system_error>

namespace varn::zip {

namespace {

class Bzip2Stream {
  public:
    Bzip2Stream() = default;
    Bzip2Stream(const Bzip2Stream&) = delete;
    Bzip2Stream& operator=(const Bzip2Stream&) = delete;
    ~Bzip2Stream() { end(); }

    [[nodiscard]] int start() {
        end();
        m_stream = bz_stream{};
        const int status = BZ2_bzDecompressInit(&m_stream, 0, 0);
        m_live = status == BZ_OK;
        return status;
    }

    bz_stream& operator*() { return m_stream; }

  private:
    void end() {
        if (m_live) {
            BZ2_bzDecompressEnd(&m_stream);
            m_live = false;
        }
    }

    bz_stream m_stream{};
    bool m_live = false;
};

bool starts_another_stream(std::span<const std::uint8_t> rest) {
    return rest.size() >= 4 && rest[0] == 'B' && rest[1] == 'Z' && rest[2] == 'h';
}

// Entries with less compressed data than this hold too few blocks to share out.
constexpr std::size_t parallel_from = std::size_t{1} << 20;
// Pieces that fail to decode are joined with the next ones up to this many; a stream that still
// fails is damaged (chance magic numbers do not come eight in a row).
constexpr std::size_t max_joined = 8;
// A block of 900 000 bytes can expand at most about 51-fold in bzip2's first run-length stage.
constexpr std::uint64_t max_block_output = 46'000'000;

enum class PieceFailure { Data, Memory };
using Piece = std::expected<std::vector<std::uint8_t>, PieceFailure>;

// Decodes a one-stream file made by `block_stream`, stopping once it yields more than `limit`
// bytes (the caller's size check then reports the excess).
Piece decode_piece(const std::vector<std::uint8_t>& stream, std::uint64_t limit) {
    Bzip2Stream decoder;
    if (decoder.start() != BZ_OK) {
        return std::unexpected(PieceFailure::Memory);
    }
    (*decoder).next_in = const_cast<char*>(reinterpret_cast<const char*>(stream.data()));
    (*decoder).avail_in = static_cast<unsigned>(stream.size());
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    for (;;) {
        out.resize(used + output_piece * 4);
        (*decoder).next_out = reinterpret_cast<char*>(out.data() + used);
        (*decoder).avail_out = static_cast<unsigned>(out.size() - used);
        const int status = BZ2_bzDecompress(&*decoder);
        const std::size_t produced = out.size() - used - (*decoder).avail_out;
        used += produced;
        if (status == BZ_STREAM_END || used > limit) {
            out.resize(used);
            return out;
        }
        if (status != BZ_OK || (produced == 0 && (*decoder).avail_in == 0)) {
            return std::unexpected(status == BZ_MEM_ERROR ? PieceFailure::Memory : PieceFailure::Data);
        }
    }
}

// Holds a borrowed helper thread's place until the helper's work is collected.
class Borrowed {
  public:
    explicit Borrowed(SpareThreads& spare) : m_spare(spare), m_held(spare.try_take()) {}
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    ~Borrowed() {
        if (m_held) {
            m_spare.give_back();
        }
    }
    [[nodiscard]] bool held() const { return m_held; }

  private:
    SpareThreads& m_spare;
    bool m_held;
};

class BlockDecoder {
  public:
    BlockDecoder(const ZipEntry& entry, OutputSink& sink, const Bzip2Layout& layout, SpareThreads& spare)
        : m_entry(entry), m_sink(sink), m_spare(spare), m_level(layout.level), m_bounds(layout.blocks),
          m_remaining(entry.uncompressed_size) {
        m_bounds.push_back(layout.end);
    }

    // Decodes the pieces in order; while a spare thread is free, it decodes piece i + 1 at the
    // same time as this thread decodes piece i.
    std::expected<void, std::string> run() {
        const std::size_t pieces = m_bounds.size() - 1;
        for (std::size_t i = 0; i < pieces;) {
            const Borrowed helper(m_spare);
            std::future<Piece> ahead; // destroyed (waited for) before the helper is given back
            if (helper.held() && i + 1 < pieces) {
                const std::uint64_t limit = std::min(m_remaining, max_block_output);
                try {
                    ahead = std::async(std::launch::async,
                                       [this, i, limit] { return decode(i + 1, i + 2, limit); });
                } catch (const std::system_error&) {
                    // No thread to be had after all: this one decodes every piece.
                }
            }
            std::size_t next = i + 1;
            Piece current = decode(i, next, std::min(m_remaining, max_block_output));
            while (!current && current.error() == PieceFailure::Data && next < pieces &&
                   next - i < max_joined) {
                ++next;
                current = decode(i, next, std::min(m_remaining, max_block_output * (next - i)));
            }
            if (auto written = write(current); !written) {
                return written;
            }
            if (ahead.valid() && next == i + 1) {
                if (Piece following = ahead.get()) {
                    if (auto written = write(following); !written) {
                        return written;
                    }
                    ++next;
                }
            }
            i = next;
        }
        return {};
    }

  private:
    // Decodes the blocks between bounds `from` and `to`, stopping past `limit` bytes.
    Piece decode(std::size_t from, std::size_t to, std::uint64_t limit) const {
        return decode_piece(block_stream(m_entry.data, m_level, m_bounds[from], m_bounds[to]), limit);
    }

    std::expected<void, std::string> write(const Piece& piece) {
        if (!piece) {
            return std::unexpected(piece.error() == PieceFailure::Memory
                                       ? out_of_memory_text(m_entry)
                                       : corrupt_text(m_entry, "its bzip2 data is invalid"));
        }
        m_remaining -= std::min<std::uint64_t>(m_remaining, piece->size());
        return m_sink.write(*piece);
    }

    const ZipEntry& m_entry;
    OutputSink& m_sink;
    SpareThreads& m_spare;
    std::uint8_t m_level;
    std::vector<std::uint64_t> m_bounds;
    std::uint64_t m_remaining;
};

bool decode_in_blocks(const ZipEntry& entry) {
    return entry.data.size() >= parallel_from;
}

} // namespace

std::expected<void, std::string> decode_bzip2_in_blocks(const ZipEntry& entry, OutputSink& sink,
                                                        SpareThreads& spare) {
    if (decode_in_blocks(entry)) {
        if (const auto layout = find_bzip2_blocks(entry.data)) {
            return decode_bzip2_pieces(entry, sink, *layout, spare);
        }
    }
    return decode_bzip2(entry, sink);
}

std::expected<void, std::string> decode_bzip2_pieces(const ZipEntry& entry, OutputSink& sink,
                                                     const Bzip2Layout& layout, SpareThreads& spare) {
    return BlockDecoder(entry, sink, layout, spare).run();
}

std::expected<void, std::string> decode_bzip2(const ZipEntry& entry, OutputSink& sink) {
    Bzip2Stream stream;
    if (stream.start() != BZ_OK) {
        return std::unexpected(out_of_memory_text(entry));
    }
    OutputBuffer out(entry.uncompressed_size);
    std::span<const std::uint8_t> input = entry.data;
    constexpr std::size_t max_step = UINT_MAX; // the library counts input in 32 bits
    for (;;) {
        const std::size_t step = std::min(input.size(), max_step);
        (*stream).next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
        (*stream).avail_in = static_cast<unsigned>(step);
        (*stream).next_out = reinterpret_cast<char*>(out.data());
        (*stream).avail_out = static_cast<unsigned>(out.size());
        const int status = BZ2_bzDecompress(&*stream);
        input = input.subspan(step - (*stream).avail_in);
        const std::size_t produced = out.size() - (*stream).avail_out;
        if (status == BZ_MEM_ERROR) {
            return std::unexpected(out_of_memory_text(entry));
        }
        if (status != BZ_OK && status != BZ_STREAM_END) {
            return std::unexpected(corrupt_text(entry, "its bzip2 data is invalid"));
        }
        if (auto written = sink.write({out.data(), produced}); !written) {
            return written;
        }
        if (status == BZ_STREAM_END) {
            // Parallel compressors write one stream per part, one after the other.
            if (!starts_another_stream(input)) {
                return {};
            }
            if (stream.start() != BZ_OK) {
                return std::unexpected(out_of_memory_text(entry));
            }
        } else if (produced == 0 && step == 0) {
            return std::unexpected(truncated_text(entry));
        }
    }
}

std::uint64_t bzip2_memory(const ZipEntry& entry) {
    // A decoder holds four bytes per byte of block; the header's digit gives the block size in
    // units of 100 000 bytes. Decoding in blocks runs two decoders, each with a block's output.
    constexpr std::uint64_t per_level = 400'000;
    const auto& data = entry.data;
    const bool valid = data.size() >= 4 && data[3] >= '1' && data[3] <= '9';
    const std::uint64_t decoder =
        (valid ? static_cast<std::uint64_t>(data[3] - '0') : 9) * per_level + 65'536;
    return decode_in_blocks(entry) ? 2 * (decoder + 4 * output_piece) : decoder;
}

} // namespace varn::zip
