// Our inflater: as plain deflate against zlib's output, and as Deflate64 on hand-made streams
// that use what only Deflate64 has (length code 285 with 16 extra bits, distance codes 30, 31).

#include "zip/inflater.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace varn::zip {
namespace {

using testing::mixed_content;
using testing::random_bytes;

// Gathers the output in memory and never reports a failure, so an error that comes out of
// run_inflate was raised by the inflater and not by its sink.
class StringSink : public OutputSink {
  public:
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    std::string text;
};

// Wraps a bare compressed stream in a minimal entry and inflates it. The entry only views the
// stream's bytes, so the string has to live until inflate returns. On failure the output gathered
// so far is dropped and only the error text comes back; the name "e" set here is the one the
// expected texts below quote.
std::expected<std::string, std::string> run_inflate(const std::string& stream, InflateVariant variant,
                                                    std::uint64_t size) {
    ZipEntry entry;
    entry.name = "e";
    entry.uncompressed_size = size;
    entry.data = {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()};
    StringSink sink;
    if (auto result = inflate(entry, variant, sink); !result) {
        return std::unexpected(result.error());
    }
    return sink.text;
}

std::string zlib_deflate(const std::string& data, int level, int strategy) {
    z_stream stream{};
    // Negative window bits make zlib write raw deflate, with no zlib header or checksum around it,
    // over a 32 KiB window.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // One call with Z_FINISH reaches Z_STREAM_END only if the whole result fits, hence the buffer
    // sized from deflateBound; total_out then trims it.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Writes a deflate bit stream: values least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
  public:
    // The value must have no bits set above `count`, as they would be OR-ed into the fields that
    // follow. Fewer than 8 bits stay pending between calls. From empty, put(1, 1) and then put(1,
    // 2) leave binary 011 pending, the header of a final block with fixed codes.
    void put(std::uint32_t value, unsigned count) {
        m_bits |= static_cast<std::uint64_t>(value) << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_out += static_cast<char>(m_bits & 0xFF);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // Sends the bits singly from the top down, because put alone would reverse them: code(30, 5)
    // emits 1, 1, 1, 1, 0.
    void code(std::uint32_t code, unsigned length) {
        for (unsigned i = length; i-- > 0;) {
            put((code >> i) & 1, 1);
        }
    }
    // A symbol of the fixed literal/length code.
    void fixed(unsigned symbol) {
        // Each range has its own first code and width. 'x' (120) becomes 0xA8 in 8 bits, end of
        // block (256) becomes 0 in 7 bits, and 285 becomes 0xC5 in 8 bits.
        if (symbol < 144) {
            code(0x30 + symbol, 8);
        } else if (symbol < 256) {
            code(0x190 + symbol - 144, 9);
        } else if (symbol < 280) {
            code(symbol - 256, 7);
        } else {
            code(0xC0 + symbol - 280, 8);
        }
    }
    // The data can be at most 65535 bytes, as its length goes into 16 bits. Padding after the 3
    // header bits aligns the stream, and the two 16-bit fields keep it aligned, so nothing is
    // pending when the data is appended straight to m_out.
    void stored_block(std::string_view data, bool final) {
        put(final ? 1 : 0, 1);
        put(0, 2);
        if (m_count > 0) {
            put(0, 8 - m_count);
        }
        put(static_cast<std::uint32_t>(data.size()), 16);
        // The mask keeps the complement to 16 bits: a size of 4465 (0x1171) gives 0xEE8E.
        put(static_cast<std::uint32_t>(~data.size() & 0xFFFF), 16);
        m_out += data;
    }
    std::string finish() {
        if (m_count > 0) {
            put(0, 8 - m_count);
        }
        return m_out;
    }

  private:
    std::string m_out;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// Level 0 yields stored blocks, Z_FIXED the fixed codes, Z_HUFFMAN_ONLY literals without matches,
// and Z_RLE matches at distance 1 only.
TEST(Inflater, plain_deflate_matches_zlib_for_every_block_kind) {
    const std::string inputs[] = {"", "a", mixed_content(3'000'000, 21), random_bytes(200'000, 22),
                                  std::string(300'000, 'z')};
    const std::pair<int, int> settings[] = {{0, Z_DEFAULT_STRATEGY},
                                            {1, Z_DEFAULT_STRATEGY},
                                            {6, Z_DEFAULT_STRATEGY},
                                            {9, Z_DEFAULT_STRATEGY},
                                            {6, Z_FIXED},
                                            {6, Z_HUFFMAN_ONLY},
                                            {6, Z_RLE}};
    for (const std::string& input : inputs) {
        for (const auto& [level, strategy] : settings) {
            const auto result =
                run_inflate(zlib_deflate(input, level, strategy), InflateVariant::Deflate, input.size());
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_TRUE(*result == input)
                << "level " << level << " strategy " << strategy << " size " << input.size();
        }
    }
}

// Plain deflate reads 285 as length 258 with no extra bits. Here each copy has distance 1, so it
// overlaps its own output and repeats the single 'x'.
TEST(Inflater, deflate64_length_code_285_takes_sixteen_extra_bits) {
    BitWriter writer;
    writer.put(1, 1); // final block
    writer.put(1, 2); // fixed codes
    writer.fixed('x');
    writer.fixed(285);
    writer.put(65535, 16); // length 3 + 65535
    writer.code(0, 5);     // distance 1
    writer.fixed(285);
    writer.put(100, 16);
    writer.code(0, 5);
    writer.fixed(256);
    const std::string stream = writer.finish();
    const std::string expected(1 + 65538 + 103, 'x');

    const auto result = run_inflate(stream, InflateVariant::Deflate64, expected.size());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result == expected);
}

TEST(Inflater, deflate64_distance_codes_30_and_31_reach_64_kib_back) {
    const std::string history = random_bytes(70'000, 23);
    BitWriter writer;
    // A stored block cannot hold all 70000 bytes, so they are split into 65535 and 4465.
    writer.stored_block(std::string_view(history).substr(0, 65535), false);
    writer.stored_block(std::string_view(history).substr(65535), false);
    writer.put(1, 1);
    writer.put(1, 2);
    writer.fixed(264); // length 10
    writer.code(30, 5);
    writer.put(1000, 14); // distance 32769 + 1000
    writer.fixed(264);
    writer.code(31, 5);
    writer.put(16000, 14); // distance 49153 + 16000
    writer.fixed(256);
    const std::string stream = writer.finish();

    std::string expected = history;
    // The first copy starts at 70000 - 33769 = 36231. The string is then 10 bytes longer, so the
    // second starts at 70010 - 65153 = 4857, just as the decoder counts back from its current end.
    expected += expected.substr(expected.size() - 33769, 10);
    expected += expected.substr(expected.size() - 65153, 10);
    const auto result = run_inflate(stream, InflateVariant::Deflate64, expected.size());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result == expected);

    // Everything before distance code 30 is valid in both variants, so plain deflate fails exactly
    // there.
    const auto as_deflate = run_inflate(stream, InflateVariant::Deflate, expected.size());
    ASSERT_FALSE(as_deflate.has_value());
    EXPECT_EQ(as_deflate.error(), "The entry \"e\" is corrupt: it holds an invalid code.");
}

TEST(Inflater, damaged_streams_fail_with_a_text_naming_the_entry) {
    BitWriter too_far;
    too_far.put(1, 1);
    too_far.put(1, 2);
    too_far.fixed('a');
    too_far.fixed(257); // length 3
    too_far.code(1, 5); // distance 2, but only one byte precedes
    too_far.fixed(256);
    const auto far_result = run_inflate(too_far.finish(), InflateVariant::Deflate64, 4);
    ASSERT_FALSE(far_result.has_value());
    EXPECT_EQ(far_result.error(), "The entry \"e\" is corrupt: it refers back before its start.");

    // Read from the lowest bit, 0x07 is a set final bit followed by block type 3, which the format
    // reserves.
    const auto bad_type = run_inflate(std::string(1, '\x07'), InflateVariant::Deflate64, 0);
    ASSERT_FALSE(bad_type.has_value());
    EXPECT_EQ(bad_type.error(), "The entry \"e\" is corrupt: a block has an invalid type.");

    const std::string input = mixed_content(100'000, 24);
    const std::string whole = zlib_deflate(input, 6, Z_DEFAULT_STRATEGY);
    // The step is above a 37th of the size, so there are at most 37 cuts, beginning with an empty
    // stream and all shorter than the whole. Where a cut falls decides which error comes first, so
    // only the start of the text is checked.
    for (std::size_t keep = 0; keep < whole.size(); keep += whole.size() / 37 + 1) {
        const auto cut = run_inflate(whole.substr(0, keep), InflateVariant::Deflate64, input.size());
        ASSERT_FALSE(cut.has_value()) << keep;
        EXPECT_TRUE(cut.error().starts_with("The entry \"e\" ")) << cut.error();
    }
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        // Noise may happen to decode, so success is accepted; a failure must still name the entry.
        const auto noise = run_inflate(random_bytes(2000, seed), InflateVariant::Deflate64, 1 << 20);
        if (!noise.has_value()) {
            EXPECT_TRUE(noise.error().starts_with("The entry \"e\" ")) << noise.error();
        }
    }
}

} // namespace
} // namespace varn::zip
