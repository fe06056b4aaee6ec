// Following an archive while it arrives: the local headers give the same entries as the central
// directory, in whatever pieces the bytes come; the content decoded on the way is the entry's, an
// entry that does not decode to what its header states is never finished, a decoder that falls
// behind stops instead of holding the download, what waits for it stays within its limits, and
// nothing of an entry given up is decoded once it is: its observer is cut short on what it saw,
// a true beginning of the content.

#include "zip/arriving_entries.h"
#include "zip/central_directory.h"
#include "zip/content_ahead.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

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

// `count` local headers of empty stored entries without names, one after the other, as an archive
// that is nothing but entries to follow would start.
std::vector<std::uint8_t> empty_headers(std::size_t count) {
    const std::uint8_t header[local_header_size] = {'P', 'K', 3, 4, 20};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * local_header_size);
    for (std::size_t i = 0; i < count; ++i)
        bytes.insert(bytes.end(), std::begin(header), std::end(header));
    return bytes;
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

TEST(ArrivingEntries, a_handler_that_stops_it_hears_nothing_more_of_that_piece_or_any_other) {
    class StoppingHandler final : public ArrivingEntries::Handler {
      public:
        explicit StoppingHandler(ArrivingEntries*& arriving) : m_arriving(arriving) {}
        void begin(const EntryIdentity&) override {
            ++calls;
            m_arriving->stop();
        }
        void data(std::span<const std::uint8_t>) override { ++calls; }
        void end() override { ++calls; }
        int calls = 0;

      private:
        ArrivingEntries*& m_arriving;
    };
    ZipWriter writer;
    writer.add("a", "first", stored);
    writer.add("b", "second", stored);
    const std::vector<std::uint8_t> archive = writer.finish();
    ArrivingEntries* pointer = nullptr;
    StoppingHandler handler(pointer);
    ArrivingEntries arriving(handler);
    pointer = &arriving;
    arriving.feed(archive);
    arriving.feed(archive);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_FALSE(arriving.following());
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

// Records what each entry's observer saw and whether it was finished or cut short, by local
// header offset.
struct Observed {
    std::string content;
    int updates = 0;
    bool finished = false;
    bool cut = false;
};

// A latch of one count. Not std::latch: where the standard library has no futex to wait on (the
// Windows build), its atomic waits can miss a wake-up and leave a test hanging for good.
class Gate {
  public:
    void count_down() {
        {
            const std::lock_guard guard(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    [[nodiscard]] bool try_wait() {
        const std::lock_guard guard(m_mutex);
        return m_open;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Holds the decoding thread in the first piece of content it shows, once it has said so.
struct Hold {
    Gate entered;
    Gate released;
};

class RecordingObserver final : public FileContentObserver {
  public:
    RecordingObserver(Observed& into, Hold* hold) : m_into(into), m_hold(hold) {}
    void update(std::span<const std::uint8_t> bytes) override {
        if (m_hold != nullptr && m_into.updates == 0) {
            m_hold->entered.count_down();
            m_hold->released.wait();
        }
        ++m_into.updates;
        m_into.content.append(bytes.begin(), bytes.end());
    }
    void finish() override { m_into.finished = true; }
    void cut_short() override { m_into.cut = true; }

  private:
    Observed& m_into;
    Hold* m_hold;
};

// Whether `seen` is the beginning of `content`, and no more.
bool is_beginning(const std::string& seen, std::string_view content) {
    return content.starts_with(seen);
}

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
                ReadAheadLimits{.queue_bytes = std::size_t{64} << 20});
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
        // Content that turned out wrong is no beginning to go on from.
        for (const auto& [offset, seen] : observed)
            EXPECT_FALSE(seen.cut) << offset;
    }
}

TEST(ContentAhead, stops_instead_of_waiting_for_a_decoder_that_fell_behind) {
    const std::string first = mixed_content(2 << 20, 4);
    ZipWriter writer;
    writer.add("first", first, stored);
    writer.add("second", "small", stored);
    const std::vector<std::uint8_t> archive = writer.finish();
    Hold hold;
    std::map<std::uint64_t, Observed> observed;
    {
        ContentAhead ahead(
            [&](const EntryIdentity& entry) {
                return std::make_unique<RecordingObserver>(observed[entry.local_header_offset], &hold);
            },
            ReadAheadLimits{.queue_bytes = 600 << 10});
        // The decoder is held inside the first piece it shows; feeding the whole archive must
        // still return.
        feed_in_pieces(ahead, std::span(archive).first(300 << 10), 16 << 10);
        hold.entered.wait();
        feed_in_pieces(ahead, std::span(archive).subspan(300 << 10), 16 << 10);
        hold.released.count_down();
        ahead.finish();
    }
    // The first entry was given up part way, its observer cut short on a true beginning, and
    // the second not even begun.
    ASSERT_EQ(observed.size(), 1u);
    const Observed& seen = observed.begin()->second;
    EXPECT_FALSE(seen.finished);
    EXPECT_TRUE(seen.cut);
    EXPECT_GT(seen.content.size(), 0u);
    EXPECT_LT(seen.content.size(), first.size());
    EXPECT_TRUE(is_beginning(seen.content, first));
}

TEST(ContentAhead, holds_and_follows_no_more_than_its_limits_however_many_entries_arrive) {
    struct Case {
        const char* name;
        std::size_t headers;
        ReadAheadLimits limits;
        bool hold; ///< the decoding thread waits in the first entry's beginning until all is fed
        std::size_t most_observed;
    };
    constexpr std::size_t small_queue = 64 << 10;
    const Case cases[] = {
        {"entries past the default limit", 70'000, {.queue_bytes = std::size_t{64} << 20}, false, 65'536},
        {"a few past a small limit", 5, {.entries = 3}, false, 3},
        // Each entry waiting holds at least its identity, whatever else its beginning and end take.
        {"beginnings and ends alone",
         20'000,
         {.queue_bytes = small_queue},
         true,
         1 + small_queue / sizeof(EntryIdentity)},
    };
    struct Counting final : FileContentObserver {
        explicit Counting(std::atomic<std::size_t>& finished) : m_finished(finished) {}
        void update(std::span<const std::uint8_t>) override {}
        void finish() override { ++m_finished; }
        std::atomic<std::size_t>& m_finished;
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> stream = empty_headers(c.headers);
        Gate hold;
        std::atomic<std::size_t> observed = 0;
        std::atomic<std::size_t> finished = 0;
        ContentAhead ahead(
            [&](const EntryIdentity&) {
                if (observed++ == 0 && c.hold)
                    hold.wait();
                return std::make_unique<Counting>(finished);
            },
            c.limits);
        feed_in_pieces(ahead, stream, 16 << 10);
        hold.count_down();
        ahead.finish();
        const ReadAheadTally tally = ahead.tally();
        EXPECT_LE(observed.load(), c.most_observed) << c.name;
        EXPECT_GT(observed.load(), 0u) << c.name;
        EXPECT_EQ(finished.load(), observed.load()) << c.name << ": every empty entry followed is whole";
        EXPECT_LE(tally.entries_followed, c.limits.entries) << c.name;
        EXPECT_LE(tally.peak_queued_bytes, c.limits.queue_bytes) << c.name;
        EXPECT_FALSE(tally.following) << c.name;
    }
}

TEST(ContentAhead, drops_what_waits_of_an_entry_given_up_at_once) {
    // The first entry outgrows the queue while the decoding thread is held in its first piece of
    // content; nothing more of it is decoded once that piece is let go.
    for (const std::uint16_t method : {stored, deflate}) {
        const std::string first = testing::random_bytes(3 << 20, 5);
        ZipWriter writer;
        writer.add("first", first, method);
        writer.add("second", "small", stored);
        const std::vector<std::uint8_t> archive = writer.finish();
        Hold hold;
        std::map<std::uint64_t, Observed> observed;
        ContentAhead ahead(
            [&](const EntryIdentity& entry) {
                return std::make_unique<RecordingObserver>(observed[entry.local_header_offset], &hold);
            },
            ReadAheadLimits{.queue_bytes = 600 << 10});
        feed_in_pieces(ahead, std::span(archive).first(300 << 10), 16 << 10);
        hold.entered.wait();
        feed_in_pieces(ahead, std::span(archive).subspan(300 << 10), 16 << 10);
        EXPECT_FALSE(ahead.tally().following) << method;
        hold.released.count_down();
        ahead.finish();
        ASSERT_EQ(observed.size(), 1u) << method;
        EXPECT_EQ(observed.begin()->second.updates, 1) << method;
        EXPECT_FALSE(observed.begin()->second.finished) << method;
        EXPECT_TRUE(observed.begin()->second.cut) << method;
        EXPECT_TRUE(is_beginning(observed.begin()->second.content, first)) << method;
    }
}

TEST(ContentAhead, finish_decodes_only_whole_entries_and_stops_when_asked) {
    const std::string zeros(std::size_t{8} << 20, '\0');
    ZipWriter whole;
    whole.add("zeros", zeros, deflate);
    const std::vector<std::uint8_t> whole_archive = whole.finish();
    const std::string large = testing::random_bytes(1 << 20, 6);
    ZipWriter cut;
    cut.add("large", large, stored);
    const std::vector<std::uint8_t> cut_archive = cut.finish();

    struct Case {
        const char* name;
        std::span<const std::uint8_t> stream;
        std::string_view content; ///< of its one entry
        bool stop;                ///< what finish's question answers
        bool hold_in_content;     ///< else the decoding thread waits in the entry's beginning
        bool finished;            ///< else cut short
        int most_updates;         ///< when not finished
    };
    const Case cases[] = {
        {"an entry still arriving", std::span(cut_archive).first(600 << 10), large, false, false, false, 0},
        {"a whole entry, stopped", whole_archive, zeros, true, true, false, 1},
        {"a whole entry", whole_archive, zeros, false, true, true, 0},
    };
    for (const Case& c : cases) {
        // The decoding thread is held until finish first asks whether to stop: whatever it
        // decodes then, it decodes after the last byte.
        Hold hold;
        Observed observed;
        ContentAhead ahead(
            [&](const EntryIdentity&) {
                if (!c.hold_in_content)
                    hold.released.wait();
                return std::make_unique<RecordingObserver>(observed, c.hold_in_content ? &hold : nullptr);
            },
            ReadAheadLimits{.queue_bytes = std::size_t{64} << 20});
        feed_in_pieces(ahead, c.stream, 64 << 10);
        ahead.finish([&] {
            if (!hold.released.try_wait())
                hold.released.count_down();
            return c.stop;
        });
        EXPECT_EQ(observed.finished, c.finished) << c.name;
        // An entry whose decoding had begun is either finished or cut short.
        if (observed.updates > 0) {
            EXPECT_EQ(observed.cut, !c.finished) << c.name;
        }
        if (c.finished)
            EXPECT_EQ(observed.content, zeros) << c.name;
        else
            EXPECT_LE(observed.updates, c.most_updates) << c.name;
        EXPECT_TRUE(is_beginning(observed.content, c.content)) << c.name;
    }
}

} // namespace
} // namespace varn::zip
