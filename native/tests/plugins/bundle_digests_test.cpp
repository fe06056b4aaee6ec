// The digests of an install record: those worked out while the archive arrives stay within their
// memory cap, and an extraction looks them up where they are.

#include "plugins/bundle_digests.h"

#include "plugins/digest.h"
#include "support/temp_folder.h"
#include "test_archive.h"
#include "zip/central_directory.h"
#include "zip/content_ahead.h"
#include "zip/zip_entry.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(ArrivingDigests, keep_the_first_entries_within_their_memory_cap_and_then_stop_the_following) {
    // Empty stored entries without names, header after header: many entries for few bytes.
    constexpr std::size_t entries = 65'000; // below the read-ahead's own limit on entries
    const std::uint8_t header[zip::local_header_size] = {'P', 'K', 3, 4, 20};
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < entries; ++i)
        stream.insert(stream.end(), std::begin(header), std::end(header));

    ArrivingDigests arriving;
    // Limits of its own that this many entries stay within.
    zip::ContentAhead ahead(arriving.observer(), zip::ReadAheadLimits{.queue_bytes = std::size_t{64} << 20,
                                                                      .waiting_entries = entries});
    for (std::size_t offset = 0; offset < stream.size(); offset += 4096)
        ahead.feed(std::span(stream).subspan(offset, std::min<std::size_t>(4096, stream.size() - offset)));
    ahead.finish();
    const ArrivedDigests arrived = arriving.take();

    EXPECT_FALSE(ahead.tally().following);
    // The map's values alone are less than what the digests take, and no digest takes a kilobyte.
    EXPECT_LE(arrived.size() * sizeof(ArrivedDigests::value_type), ArrivingDigests::memory_cap);
    EXPECT_GT(arrived.size(), ArrivingDigests::memory_cap / 1024);
    std::uint64_t offset = 0;
    for (const auto& [entry, digest] : arrived) {
        EXPECT_EQ(entry.local_header_offset, offset);
        EXPECT_EQ(digest.size, 0u);
        EXPECT_EQ(digest.sha256, sha256_hex({}));
        offset += zip::local_header_size;
    }
}

TEST(ExtractedDigests, look_the_arrived_digests_up_where_they_are) {
    const std::string archive = test::stored_zip({{"B/", ""}, {"B/file.txt", "content"}});
    const auto entries = zip::read_central_directory(test::bytes_of(archive));
    ASSERT_TRUE(entries) << entries.error();
    auto zip = zip::ZipArchive::open(test::bytes_of(archive));
    ASSERT_TRUE(zip) << zip.error();

    ArrivedDigests arrived;
    ExtractedDigests digests(arrived);
    // Known only after the extraction's digests were set up: a copy would not have it.
    arrived[entries->back().identity()] = {7, "planted"};
    zip::ExtractionWatch watch;
    watch.observe_file = digests.observer();
    const test::TempFolder folder;
    ASSERT_TRUE(zip->extract_to(folder.path(), watch));
    EXPECT_EQ(digests.below("B"), (std::vector<RecordedFile>{{"file.txt", 7, "planted"}}));
}

} // namespace
} // namespace varn
