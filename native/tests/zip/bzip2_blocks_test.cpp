// bzip2 entries decoded block by block: finding the blocks, decoding pieces with and without a
// helper thread, joining over bounds that are no block starts, and falling back to decoding
// the stream whole when it cannot be cut.

#include "zip/bzip2_blocks.h"
#include "zip/crc32.h"
#include "zip/entry_decoder.h"
#include "zip/method_decoders.h"
#include "zip_test_support.h"

#include <gtest/gtest.h>

#include <bzlib.h>

#include <algorithm>

namespace varn::zip {
namespace {

using testing::mixed_content;

// Checks that a bzip2 entry decodes to its content whether it is cut into blocks or read as one
// stream. Test data is compressed with libbz2 and wrapped in a ZipEntry, then decoded into a sink
// that gathers the output in a string for comparison. The fixture's layout tests pass the result
// of find_bzip2_blocks to decode_bzip2_pieces, while the damaged and uncuttable streams go through
// decode_entry. An entry only views its compressed bytes, so that string has to outlive the
// decoding.
class StringSink : public OutputSink {
  public:
    // Appends in order of arrival, so blocks delivered out of order show up as a content mismatch.
    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes) override {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    std::string text;
};

std::string bzip2_stream(const std::string& data, int level) {
    // Worst-case room for input that does not shrink: one percent more plus 600 bytes, so
    // 3,000,000 bytes get 3,030,600. libbz2 then overwrites size with the length used, and the
    // resize below drops the rest.
    auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
    std::string out(size, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                       static_cast<unsigned>(data.size()), level, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

ZipEntry entry_for(const std::string& compressed, const std::string& content) {
    ZipEntry entry;
    entry.name = "e";
    entry.method = static_cast<std::uint16_t>(Method::Bzip2);
    entry.uncompressed_size = content.size();
    entry.crc32 = crc32_update(0, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    entry.data = {reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size()};
    return entry;
}

// Content of about 30 blocks at level 1 (100 000 bytes each).
class Bzip2Blocks : public ::testing::Test {
  protected:
    const std::string content = mixed_content(3'000'000, 31);
    const std::string compressed = bzip2_stream(content, 1);
    // Has to stay the last member: members are initialised in declaration order, and this one
    // reads both strings above.
    const ZipEntry entry = entry_for(compressed, content);
};

TEST_F(Bzip2Blocks, every_block_is_found_and_the_pieces_decode_to_the_content) {
    const auto layout = find_bzip2_blocks(entry.data);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->level, '1');
    // One below the expected 30, since blocks are filled after a run-length pass and the count is
    // not exact.
    EXPECT_GE(layout->blocks.size(), 29u);
    // Positions count bits, not bytes: the four-byte stream header "BZh1" puts the first block at
    // bit 32.
    EXPECT_EQ(layout->blocks.front(), 32u);
    EXPECT_TRUE(std::ranges::is_sorted(layout->blocks));
    EXPECT_GT(layout->end, layout->blocks.back());
    for (const int helpers : {0, 1}) {
        SpareThreads spare;
        for (int i = 0; i < helpers; ++i) {
            spare.give_back();
        }
        StringSink sink;
        const auto result = decode_bzip2_pieces(entry, sink, *layout, spare);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_TRUE(sink.text == content) << helpers << " helpers";
    }
}

TEST_F(Bzip2Blocks, bounds_that_are_no_block_starts_are_joined_over) {
    auto layout = find_bzip2_blocks(entry.data);
    ASSERT_TRUE(layout.has_value());
    // As if the magic number had turned up by chance inside blocks: between every two starts,
    // and a few bits after some of them.
    std::vector<std::uint64_t> bounds;
    for (std::size_t i = 0; i < layout->blocks.size(); ++i) {
        const std::uint64_t start = layout->blocks[i];
        const std::uint64_t next = i + 1 < layout->blocks.size() ? layout->blocks[i + 1] : layout->end;
        bounds.push_back(start);
        // Adds a near miss to blocks 0, 3, 6 and so on; for the first block the bounds begin 32,
        // 37, then the midpoint, still ascending.
        if (i % 3 == 0) {
            bounds.push_back(start + 5);
        }
        bounds.push_back((start + next) / 2);
    }
    layout->blocks = bounds;
    SpareThreads spare;
    spare.give_back();
    StringSink sink;
    const auto result = decode_bzip2_pieces(entry, sink, *layout, spare);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(sink.text == content);
}

TEST_F(Bzip2Blocks, a_damaged_block_fails_naming_the_entry) {
    std::string damaged = compressed;
    // Flips four bits far from the stream header, while the entry keeps the size and checksum of
    // the intact content.
    damaged[damaged.size() / 2] ^= 0x55;
    const ZipEntry damaged_entry = entry_for(damaged, content);
    SpareThreads spare;
    spare.give_back();
    StringSink sink;
    const auto result = decode_entry(damaged_entry, sink, &spare);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("The entry \"e\" ")) << result.error();
}

TEST(Bzip2Streams, streams_that_cannot_be_cut_are_decoded_whole) {
    const std::string first = mixed_content(1'500'000, 32);
    const std::string second = mixed_content(1'500'000, 33);
    const std::string two_streams = bzip2_stream(first, 1) + bzip2_stream(second, 1);
    // The first case must yield both contents joined, the second only the first content, with the
    // trailing bytes left out.
    const std::string cases[] = {two_streams, bzip2_stream(first, 1) + "trailing bytes"};
    const std::string contents[] = {first + second, first};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ZipEntry entry = entry_for(cases[i], contents[i]);
        // Finding no layout here shows that the decoding below succeeds without cutting, even with
        // a spare thread on offer.
        EXPECT_FALSE(find_bzip2_blocks(entry.data).has_value()) << i;
        SpareThreads spare;
        spare.give_back();
        StringSink sink;
        const auto result = decode_entry(entry, sink, &spare);
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_TRUE(sink.text == contents[i]) << i;
    }
}

} // namespace
} // namespace varn::zip
