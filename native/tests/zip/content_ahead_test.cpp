// Following an archive while it arrives: the local headers give the same entries as the central
// directory, in whatever pieces the bytes come; the content decoded on the way is the entry's, an
// entry that does not decode to what its header states is never finished, and a decoder that
// falls behind stops instead of holding the download.

#include "zip/arriving_entries.h"
#include "zip/central_directory.h"
#include "zip/content_ahead.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <latch>
#include <map>

namespace varn::zip {
namespace {

using testing::compress;
using testing::mixed_content;
using testing::WriterEntry;
using testing::ZipWriter;

constexpr std::uint16_t stored = 0, deflate = 8, lzma = 14;

// Feeds `archive` in pieces of `step` bytes, the last one shorter.
template <typename Reader>
void feed_in_pieces(Reader& reader, std::span<const std::uint8_t> archive, std::size_t step) {
    for (std::size_t offset = 0; offset < archive.size(); offset += step)
        reader.feed(archive.subspan(offset, std::min(step, archive.size() - offset)));
}

struct Seen {
    EntryIdentity entry;
    std::vector<std::uint8_t> data;
    bool ended = false;
};

class RecordingHandler final : public ArrivingEntries::Handler {
  public:
    void begin(const EntryIdentity& entry) override { seen.push_back({entry, {}, false}); }
    void data(std::span<const std::uint8_t> bytes) override {
        seen.back().data.insert(seen.back().data.end(), bytes.begin(), bytes.end());
    }
    void end() override { seen.back().ended = true; }
    std::vector<Seen> seen;
};

TEST(ArrivingEntries, finds_the_central_directory_entries_in_any_pieces_up_to_a_data_descriptor) {
    ZipWriter writer;
    writer.add("a.txt", "alpha", stored);
    writer.add("b/c.bin", mixed_content(300 << 10, 1), deflate);
    writer.add("empty", "", stored);
    writer.add(WriterEntry{
        .name = "big64", .content = mixed_content(70 << 10, 2), .method = deflate, .zip64 = true});
    writer.add(WriterEntry{.name = "later", .content = "after", .method = stored, .data_descriptor = true});
    writer.add("never", "not followed", stored);
    const std::vector<std::uint8_t> archive = writer.finish();
    const auto entries = read_central_directory(archive);
    ASSERT_TRUE(entries) << entries.error();

    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, archive.size()}) {
        RecordingHandler handler;
        ArrivingEntries arriving(handler);
        feed_in_pieces(arriving, archive, step);
        EXPECT_FALSE(arriving.following()) << step;
        ASSERT_EQ(handler.seen.size(), 4u) << step;
        for (std::size_t i = 0; i < handler.seen.size(); ++i) {
            EXPECT_EQ(handler.seen[i].entry, (*entries)[i].identity()) << step << " " << (*entries)[i].name;
            EXPECT_TRUE(std::ranges::equal(handler.seen[i].data, (*entries)[i].data)) << step;
            EXPECT_TRUE(handler.seen[i].ended) << step;
        }
    }
}

TEST(ArrivingEntries, stops_at_bytes_that_are_no_local_header_and_at_encrypted_entries) {
    RecordingHandler garbage;
    ArrivingEntries not_an_archive(garbage);
    not_an_archive.feed(std::vector<std::uint8_t>(100, 'x'));
    EXPECT_FALSE(not_an_archive.following());
    EXPECT_TRUE(garbage.seen.empty());

    ZipWriter writer;
    writer.add(WriterEntry{.name = "secret", .content = "x", .method = stored, .flags = 0x0001});
    RecordingHandler handler;
    ArrivingEntries arriving(handler);
    arriving.feed(writer.finish());
    EXPECT_FALSE(arriving.following());
    EXPECT_TRUE(handler.seen.empty());
}

// Records what each entry's observer saw and whether it was finished, by local header offset.
struct Observed {
    std::string content;
    bool finished = false;
};

class RecordingObserver final : public FileContentObserver {
  public:
    RecordingObserver(Observed& into, std::latch* hold) : m_into(into), m_hold(hold) {}
    void update(std::span<const std::uint8_t> bytes) override {
        if (m_hold != nullptr)
            m_hold->wait();
        m_into.content.append(bytes.begin(), bytes.end());
    }
    void finish() override { m_into.finished = true; }

  private:
    Observed& m_into;
    std::latch* m_hold;
};

TEST(ContentAhead, shows_stored_and_deflated_content_and_finishes_only_what_matches_its_header) {
    const std::string large = mixed_content(3 << 20, 3);
    ZipWriter writer;
    writer.add("stored", large, stored);
    writer.add("deflated", large, deflate);
    writer.add("small", "tiny content", deflate);
    writer.add(WriterEntry{.name = "bad crc", .content = "checked", .method = stored, .crc = 1234});
    writer.add(WriterEntry{.name = "cut deflate",
                           .content = "short",
                           .method = deflate,
                           .compressed = compress(deflate, "short").substr(0, 2)});
    writer.add("lzma", "other methods are left to the extraction", lzma);
    writer.add("last", "still followed", stored);
    const std::vector<std::uint8_t> archive = writer.finish();

    for (const std::size_t step : {std::size_t{1000}, std::size_t{65536}}) {
        std::map<std::uint64_t, Observed> observed;
        {
            // Room for every piece of the archive: fed from memory, it outruns any decoder.
            ContentAhead ahead(
                [&](const EntryIdentity& entry) {
                    return std::make_unique<RecordingObserver>(observed[entry.local_header_offset], nullptr);
                },
                std::size_t{64} << 20);
            feed_in_pieces(ahead, archive, step);
            ahead.finish();
        }
        std::vector<std::string> results; // the content of each finished entry, in the archive's order
        for (const auto& [offset, seen] : observed)
            results.push_back(!seen.finished             ? "(not finished)"
                              : seen.content.size() > 64 ? "large"
                                                         : seen.content);
        EXPECT_EQ(results, (std::vector<std::string>{"large", "large", "tiny content", "(not finished)",
                                                     "(not finished)", "still followed"}))
            << step;
        EXPECT_EQ(observed.begin()->second.content, large);
        EXPECT_EQ(std::next(observed.begin())->second.content, large);
    }
}

TEST(ContentAhead, stops_instead_of_waiting_for_a_decoder_that_fell_behind) {
    ZipWriter writer;
    writer.add("first", mixed_content(2 << 20, 4), stored);
    writer.add("second", "small", stored);
    const std::vector<std::uint8_t> archive = writer.finish();
    std::latch hold(1);
    std::map<std::uint64_t, Observed> observed;
    {
        ContentAhead ahead(
            [&](const EntryIdentity& entry) {
                return std::make_unique<RecordingObserver>(observed[entry.local_header_offset], &hold);
            },
            256 << 10);
        // The decoder is held inside the first piece it shows; feeding the whole archive must
        // still return.
        feed_in_pieces(ahead, archive, 16 << 10);
        hold.count_down();
        ahead.finish();
    }
    // The first entry was given up part way, and the second not even begun.
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_FALSE(observed.begin()->second.finished);
    EXPECT_LT(observed.begin()->second.content.size(), std::size_t{2} << 20);
}

} // namespace
} // namespace varn::zip
