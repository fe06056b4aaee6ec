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

TEST(ArrivingDigests, keep_the_hash_of_the_beginning_of_an_entry_cut_short_and_nothing_of_one_not_begun) {
    ArrivingDigests arriving;
    const auto observe = arriving.observer();
    const zip::EntryIdentity begun{.local_header_offset = 0, .uncompressed_size = 6};
    const zip::EntryIdentity not_begun{.local_header_offset = 100, .uncompressed_size = 6};
    for (const auto& [entry, seen] : {std::pair{begun, "abc"}, std::pair{not_begun, ""}}) {
        const auto observer = observe(entry);
        ASSERT_TRUE(observer);
        observer->update(test::bytes_of(seen));
        observer->cut_short();
    }
    const ArrivedDigests arrived = arriving.take();
    ASSERT_EQ(arrived.size(), 1u);
    const ContentDigest& kept = arrived.at(begun);
    EXPECT_EQ(kept.size, 3u);
    EXPECT_EQ(kept.sha256, "");
    ASSERT_TRUE(kept.beginning);
    Sha256 rest(*kept.beginning);
    rest.update(test::bytes_of("def"));
    EXPECT_EQ(rest.hex(), sha256_hex(test::bytes_of("abcdef")));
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

TEST(ExtractedDigests, go_on_from_the_hash_of_a_beginning_that_arrived_without_hashing_it_again) {
    const std::string archive = test::stored_zip({{"B/", ""}, {"B/file.txt", "content"}});
    const auto entries = zip::read_central_directory(test::bytes_of(archive));
    ASSERT_TRUE(entries) << entries.error();
    auto zip = zip::ZipArchive::open(test::bytes_of(archive));
    ASSERT_TRUE(zip) << zip.error();

    // A beginning of four bytes that are not the file's: the digest shows they were not read again.
    auto planted = std::make_shared<Sha256>();
    planted->update(test::bytes_of("XXXX"));
    const ArrivedDigests arrived{{entries->back().identity(), {4, "", planted}}};
    ExtractedDigests digests(arrived);
    zip::ExtractionWatch watch;
    watch.observe_file = digests.observer();
    const test::TempFolder folder;
    ASSERT_TRUE(zip->extract_to(folder.path(), watch));
    EXPECT_EQ(digests.below("B"),
              (std::vector<RecordedFile>{{"file.txt", 7, sha256_hex(test::bytes_of("XXXXent"))}}));
}

} // namespace
} // namespace varn
