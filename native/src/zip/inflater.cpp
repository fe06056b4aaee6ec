/*
 * Decodes raw deflate and Deflate64 data into a buffer that serves both as pending output and as
 * history for matches. `run` reads the block headers; a stored block is copied straight in, while
 * the other types first load the two Huffman codes and then go through `coded_block`. When the
 * buffer reaches its flush level, `flush` hands the new bytes to the sink and slides the last 64
 * KiB to the front. The bit reader, the fill level and the two code tables are shared by these
 * steps, so each must leave them up to date for the next.
 */
#include "zip/inflater.h"

#include "zip/bit_reader.h"
#include "zip/huffman_table.h"
#include "zip/method_decoders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace varn::zip {

namespace {

// The longest distance of Deflate64 is 49153 plus 14 extra bits, 49153 + 16383 = 65536, so this
// much history is enough for both variants.
constexpr std::size_t window = std::size_t{64} << 10;
// The longest match of Deflate64: base 3 plus 16 extra bits, 3 + 65535.
constexpr std::size_t max_match = 65538;
constexpr std::size_t slack = 64; // matches are copied in 16-byte pieces and may overshoot
constexpr unsigned literal_root_bits = 10;
constexpr unsigned distance_root_bits = 8;
// The fixed code gives lengths to 288 literal and 32 distance symbols. Those without a meaning in
// the variant stay `Invalid`, so data that uses them is refused.
constexpr std::size_t literal_symbols = 288;
constexpr std::size_t distance_symbols = 32;

struct Alphabets {
    std::array<SymbolMeaning, literal_symbols> literals;
    std::array<SymbolMeaning, distance_symbols> distances;
};

// Pairs each symbol with its base value and count of extra bits. Length symbol 269, for example,
// has base 19 and 2 extra bits and so covers lengths 19 to 22; the next base is 23.
Alphabets alphabets_for(InflateVariant variant) {
    static constexpr std::uint16_t length_base[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::uint8_t length_extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::uint16_t distance_base[] = {
        1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
        257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static constexpr std::uint8_t distance_extra[] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                      4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                      10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    Alphabets alphabets{};
    for (std::uint16_t symbol = 0; symbol < 256; ++symbol) {
        alphabets.literals[symbol] = {symbol, SymbolKind::Literal, 0};
    }
    alphabets.literals[256] = {0, SymbolKind::EndOfBlock, 0};
    for (std::size_t code = 0; code < std::size(length_base); ++code) {
        alphabets.literals[257 + code] = {length_base[code], SymbolKind::Base, length_extra[code]};
    }
    const bool wide = variant == InflateVariant::Deflate64;
    if (wide) {
        // Replaces the fixed length 258 that the loop above has just stored, so it must come after
        // that loop.
        alphabets.literals[285] = {3, SymbolKind::Base, 16};
    }
    for (std::size_t code = 0; code < (wide ? 32u : 30u); ++code) {
        alphabets.distances[code] = {distance_base[code], SymbolKind::Base, distance_extra[code]};
    }
    return alphabets;
}

class Inflater {
  public:
    // The buffer has room for the history, a batch of new output, one longest match and the copy
    // overshoot. An entry declared as 1000 bytes is flushed at 65536 + 4096 = 69632. The declared
    // size only sets how often a flush happens; output longer than declared does not outgrow the
    // buffer.
    Inflater(const ZipEntry& entry, InflateVariant variant, OutputSink& sink)
        : m_entry(entry), m_variant(variant), m_sink(sink), m_bits(entry.data),
          m_alphabets(alphabets_for(variant)),
          m_flush_at(window + static_cast<std::size_t>(
                                  std::clamp<std::uint64_t>(entry.uncompressed_size, 4096, output_piece))),
          m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(m_flush_at + max_match + slack)) {}

    std::expected<void, std::string> run();

  private:
    std::expected<void, std::string> stored_block();
    std::expected<void, std::string> dynamic_tables();
    std::expected<void, std::string> read_code_lengths(const HuffmanTable& lengths_code,
                                                       std::span<std::uint8_t> out);
    std::expected<void, std::string> fixed_tables();
    std::expected<void, std::string> coded_block();
    static void copy_match(std::uint8_t* target, std::size_t length, std::size_t distance);
    std::expected<void, std::string> flush();
    std::string corrupt(const char* detail) const { return corrupt_text(m_entry, detail); }

    const ZipEntry& m_entry;
    InflateVariant m_variant;
    OutputSink& m_sink;
    BitReader m_bits;
    Alphabets m_alphabets;
    HuffmanTable m_literal_code;
    HuffmanTable m_distance_code;
    // The fill level is compared with this before a stored block or a coded symbol is written, not
    // for each byte, so the buffer must extend past it by the longest single write.
    std::size_t m_flush_at;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_out = 0;     // next byte to write in the buffer; everything before is history
    std::size_t m_flushed = 0; // bytes before this were handed to the sink
};

// Reading past the end of the data does not stop the bit reader at once; it is noticed through
// `overran`, after each block and before each flush. The final flush delivers what is still in the
// buffer.
std::expected<void, std::string> Inflater::run() {
    bool final_block = false;
    while (!final_block) {
        m_bits.refill();
        final_block = m_bits.take(1) != 0;
        const std::uint32_t type = m_bits.take(2);
        if (type == 3) {
            return std::unexpected(corrupt("a block has an invalid type"));
        }
        auto block = type == 0 ? stored_block() : type == 1 ? fixed_tables() : dynamic_tables();
        if (block && type != 0) {
            block = coded_block();
        }
        if (!block) {
            return block;
        }
        if (m_bits.overran()) {
            return std::unexpected(truncated_text(m_entry));
        }
    }
    return flush();
}

// The overrun test comes first, so that bytes decoded from beyond the end of the data never reach
// the sink.
std::expected<void, std::string> Inflater::flush() {
    if (m_bits.overran()) {
        return std::unexpected(truncated_text(m_entry));
    }
    if (auto written = m_sink.write({m_buffer.get() + m_flushed, m_out - m_flushed}); !written) {
        return written;
    }
    // Keep the last window of output as history for the matches still to come.
    if (m_out > window) {
        // With 70000 bytes in the buffer, the 65536 bytes from offset 4464 move to the front.
        // Source and destination overlap there, which `memcpy` would not allow.
        std::memmove(m_buffer.get(), m_buffer.get() + m_out - window, window);
        m_out = window;
    }
    // What remains has already been handed over, so the next flush starts behind it.
    m_flushed = m_out;
    return {};
}

std::expected<void, std::string> Inflater::stored_block() {
    const auto rest = m_bits.align_to_byte();
    if (!rest || rest->size() < 4) {
        return std::unexpected(truncated_text(m_entry));
    }
    // The length is stored low byte first and followed by its complement: 5 comes as 0x0005 and
    // 0xFFFA, whose exclusive or is 0xFFFF.
    const std::size_t length = (*rest)[0] | ((*rest)[1] << 8);
    const std::size_t check = (*rest)[2] | ((*rest)[3] << 8);
    if ((length ^ check) != 0xFFFF) {
        return std::unexpected(corrupt("a stored block has an invalid length"));
    }
    if (rest->size() - 4 < length) {
        return std::unexpected(truncated_text(m_entry));
    }
    // A coded block can end with the buffer at or past the flush level. After this test the block
    // fits without a further one, as its length of at most 65535 is below `max_match`.
    if (m_out >= m_flush_at) {
        if (auto flushed = flush(); !flushed) {
            return flushed;
        }
    }
    std::memcpy(m_buffer.get() + m_out, rest->data() + 4, length);
    m_out += length;
    // The bytes were copied without the bit reader, which therefore has to be set to the first
    // byte behind them.
    m_bits.restart(rest->data() + 4 + length);
    return {};
}

std::expected<void, std::string> Inflater::fixed_tables() {
    static constexpr std::array<std::uint8_t, literal_symbols> literal_lengths = [] {
        std::array<std::uint8_t, literal_symbols> lengths{};
        for (std::size_t symbol = 0; symbol < literal_symbols; ++symbol) {
            lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
        }
        return lengths;
    }();
    static constexpr std::array<std::uint8_t, distance_symbols> distance_lengths = [] {
        std::array<std::uint8_t, distance_symbols> lengths{};
        lengths.fill(5);
        return lengths;
    }();
    // The results can be dropped because these constant lengths fill their codes exactly: 24 codes
    // of 7 bits, 152 of 8 and 112 of 9 take 48 + 152 + 56 = 256 of 256 parts, and 32 codes of 5
    // bits take 32 of 32.
    static_cast<void>(m_literal_code.build(literal_lengths, m_alphabets.literals, literal_root_bits));
    static_cast<void>(m_distance_code.build(distance_lengths, m_alphabets.distances, distance_root_bits));
    return {};
}

std::expected<void, std::string> Inflater::dynamic_tables() {
    static constexpr std::uint8_t order[] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                             11, 4,  12, 3, 13, 2, 14, 1, 15};
    // These 14 bits and the 3 of the block header come from the one refill in `run`.
    const std::size_t literal_count = m_bits.take(5) + 257;
    const std::size_t distance_count = m_bits.take(5) + 1;
    const std::size_t length_code_count = m_bits.take(4) + 4;
    const std::size_t max_distances = m_variant == InflateVariant::Deflate64 ? 32 : 30;
    if (literal_count > 286 || distance_count > max_distances) {
        return std::unexpected(corrupt("a block declares too many codes"));
    }
    // Lengths that the block leaves out stay 0, which marks the symbol as unused.
    std::array<std::uint8_t, 19> length_lengths{};
    for (std::size_t i = 0; i < length_code_count; ++i) {
        m_bits.refill();
        length_lengths[order[i]] = static_cast<std::uint8_t>(m_bits.take(3));
    }
    static constexpr std::array<SymbolMeaning, 19> length_symbols = [] {
        std::array<SymbolMeaning, 19> symbols{};
        for (std::uint16_t symbol = 0; symbol < 19; ++symbol) {
            symbols[symbol] = {symbol, SymbolKind::Literal, 0};
        }
        return symbols;
    }();
    HuffmanTable lengths_code;
    // These lengths are 3-bit numbers, so no code is longer than 7 bits and a root table of 7 bits
    // needs no subtables.
    if (!lengths_code.build(length_lengths, length_symbols, 7)) {
        return std::unexpected(corrupt("a block has an invalid code"));
    }
    std::array<std::uint8_t, 286 + 32> lengths{};
    // The lengths of both codes are read as one sequence, because a repeat may begin in the
    // literal code and run on into the distance code.
    auto all = std::span(lengths).first(literal_count + distance_count);
    if (auto read = read_code_lengths(lengths_code, all); !read) {
        return read;
    }
    // Symbol 256 ends a block, so a block without a code for it could not end. The index is within
    // range, as there are at least 257 literal lengths.
    if (all[256] == 0 ||
        !m_literal_code.build(all.first(literal_count), m_alphabets.literals, literal_root_bits) ||
        !m_distance_code.build(all.subspan(literal_count), m_alphabets.distances, distance_root_bits)) {
        return std::unexpected(corrupt("a block has an invalid code"));
    }
    return {};
}

// Reads the run-length coded code lengths of a dynamic block's two codes.
std::expected<void, std::string> Inflater::read_code_lengths(const HuffmanTable& lengths_code,
                                                             std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        m_bits.refill();
        const HuffmanEntry entry = lengths_code.lookup(m_bits.bits());
        if (entry.kind == SymbolKind::Invalid) {
            return std::unexpected(corrupt("a block has an invalid code"));
        }
        m_bits.drop(entry.length);
        // Values 0 to 15 are code lengths themselves; 16, 17 and 18 are repeats.
        if (entry.value < 16) {
            out[filled++] = static_cast<std::uint8_t>(entry.value);
            continue;
        }
        std::uint8_t repeated = 0;
        std::size_t count = 0;
        // Repeats the previous length 3 to 6 times, so it cannot come first.
        if (entry.value == 16) {
            if (filled == 0) {
                return std::unexpected(corrupt("a block has an invalid code"));
            }
            repeated = out[filled - 1];
            count = 3 + m_bits.take(2);
        } else {
            // Both repeat the length 0: symbol 17 for 3 to 10 places, symbol 18 for 11 to 138.
            count = entry.value == 17 ? 3 + m_bits.take(3) : 11 + m_bits.take(7);
        }
        if (count > out.size() - filled) {
            return std::unexpected(corrupt("a block has an invalid code"));
        }
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), count, repeated);
        filled += count;
    }
    return {};
}

// The hot loop keeps its state in locals: stores into the output buffer may alias any member,
// so members would be read from memory again after every byte.
std::expected<void, std::string> Inflater::coded_block() {
    // From here on the members are out of date. The locals must be written back before a flush and
    // before returning, or the next block would start at the wrong bit and overwrite output.
    BitReader bits = m_bits;
    std::uint8_t* const buffer = m_buffer.get();
    std::size_t out = m_out;
    const std::size_t flush_at = m_flush_at;
    const HuffmanView literals = m_literal_code.view();
    const HuffmanView distances = m_distance_code.view();
    for (;;) {
        // One test per turn is enough: a turn that goes on to a match writes at most one literal
        // before it, so it ends no further than `max_match` past the flush level.
        if (out >= flush_at) {
            m_bits = bits;
            m_out = out;
            if (auto flushed = flush(); !flushed) {
                return flushed;
            }
            // The flush may have moved the history to the front, so the old position no longer
            // holds.
            out = m_out;
        }
        bits.refill();
        HuffmanEntry symbol = literals.lookup(bits.bits());
        if (symbol.kind == SymbolKind::Literal) {
            // One refill leaves enough bits for a second code (2 x 15 of 56).
            bits.drop(symbol.length);
            buffer[out++] = static_cast<std::uint8_t>(symbol.value);
            symbol = literals.lookup(bits.bits());
            if (symbol.kind == SymbolKind::Literal) {
                bits.drop(symbol.length);
                buffer[out++] = static_cast<std::uint8_t>(symbol.value);
                continue;
            }
        }
        bits.drop(symbol.length);
        if (symbol.kind != SymbolKind::Base) {
            m_bits = bits;
            m_out = out;
            if (symbol.kind == SymbolKind::EndOfBlock) {
                return {};
            }
            return std::unexpected(corrupt("it holds an invalid code"));
        }
        // The refill above still covers this after a literal: 15 bits for it, 15 for the length
        // code and up to 16 extra bits make 46 of 56. The distance needs up to 15 + 14 more, hence
        // the next refill.
        const std::size_t length = symbol.value + bits.take(symbol.extra_bits);
        bits.refill();
        const HuffmanEntry distance_code = distances.lookup(bits.bits());
        bits.drop(distance_code.length);
        const std::size_t distance = distance_code.value + bits.take(distance_code.extra_bits);
        // The buffer starts out uninitialised, and everything before `out` has been written, so a
        // distance of 11 with 10 bytes of output is refused. After a slide 65536 bytes remain, as
        // many as the longest distance needs.
        if (distance_code.kind != SymbolKind::Base || distance > out) {
            m_bits = bits;
            m_out = out;
            return std::unexpected(corrupt(distance_code.kind != SymbolKind::Base
                                               ? "it holds an invalid code"
                                               : "it refers back before its start"));
        }
        copy_match(buffer + out, length, distance);
        out += length;
    }
}

// Copies a match whose source starts `distance` bytes before `target` and may overlap it: in
// pieces of 16 bytes from a source at least 16 bytes back, which a short distance reaches once
// its first repeats are written (the copy repeats with the period `distance`). The last piece
// may run past the match, into the buffer's slack.
void Inflater::copy_match(std::uint8_t* target, std::size_t length, std::size_t distance) {
    // The match repeats a single byte, so it can be filled directly.
    if (distance == 1) {
        std::memset(target, target[-1], length);
        return;
    }
    std::size_t offset = distance;
    std::size_t done = 0;
    if (distance < 16) {
        const std::uint8_t* source = target - distance;
        // The smallest multiple of the distance that is at least 16: a distance of 5 gives 20. The
        // first 20 bytes are copied singly, and later pieces read 20 bytes back, where the pattern
        // is the same and source and target of `memcpy` do not overlap.
        offset = (16 + distance - 1) / distance * distance;
        for (; done < offset && done < length; ++done) {
            target[done] = source[done];
        }
    }
    // A match of 30 bytes at distance 5 takes one piece here, for bytes 20 to 35. The 6 bytes too
    // many are overwritten by later output, since the caller advances by the match length only.
    for (; done < length; done += 16) {
        std::memcpy(target + done, target + done - offset, 16);
    }
}

} // namespace

// The decoder and its buffer live for this one call, so nothing carries over between entries.
std::expected<void, std::string> inflate(const ZipEntry& entry, InflateVariant variant, OutputSink& sink) {
    return Inflater(entry, variant, sink).run();
}

std::expected<void, std::string> decode_deflate64(const ZipEntry& entry, OutputSink& sink) {
    return inflate(entry, InflateVariant::Deflate64, sink);
}

} // namespace varn::zip
