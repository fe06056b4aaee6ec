// The archive format around the entries: ZIP64, data descriptors, damaged and truncated
// archives, CRC and size checks, encryption and unknown methods.

#include "zip/central_directory.h"
#include "zip/zip_archive.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace varn::zip::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both steps report through the same error string, so a test compares one text whether the archive
// was refused on opening or an entry failed during extraction. When opening fails, nothing is
// extracted.
std::expected<void, std::string> extract(const Bytes& bytes, const fs::path& target) {
    auto archive = ZipArchive::open(bytes);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    return archive->extract_to(target);
}

// Reads four bytes as a little-endian number, the byte order of ZIP fields; the caller makes sure
// that position + 4 does not pass the end. The top byte is widened to unsigned before its shift,
// since a byte of 0x80 or more shifted by 24 would not fit the int it is otherwise promoted to.
std::uint32_t u32_at(const Bytes& bytes, std::size_t position) {
    return bytes[position] | bytes[position + 1] << 8 | bytes[position + 2] << 16 |
           static_cast<std::uint32_t>(bytes[position + 3]) << 24;
}

// Tries each offset, because ZIP records are not aligned. Writing the bound as i + 4 <= size, not
// i <= size - 4, keeps it from wrapping around: data shorter than four bytes gives false without a
// read.
bool contains_signature(const Bytes& bytes, std::uint32_t signature) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (u32_at(bytes, i) == signature) {
            return true;
        }
    }
    return false;
}

// Both contents are far below the 4 GiB at which ZIP64 becomes necessary, so it is used here only
// because the entries and the call to finish ask for it. The second entry combines it with a data
// descriptor, whose sizes take eight bytes each in ZIP64 instead of four.
TEST(Zip64, forced_records_and_fields_are_read) {
    const std::string content = mixed_content(200'000, 11);
    ZipWriter writer;
    writer.add(WriterEntry{.name = "a.bin", .content = content, .method = 8, .zip64 = true});
    writer.add(WriterEntry{
        .name = "b.txt", .content = "second", .method = 0, .data_descriptor = true, .zip64 = true});
    TempFolder out;
    const auto result = extract(writer.finish(true), out.path());
    ASSERT_TRUE(result.has_value()) << result.error();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 200,000 bytes of content, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(read_file(out.path() / "a.bin") == content);
    EXPECT_EQ(read_file(out.path() / "b.txt"), "second");
}

TEST(Zip64, archive_from_zip_with_forced_zip64_extracts) {
    if (!archive_tool_ready("zip"))
        GTEST_SKIP() << no_archive_tools_reason;
    TempFolder folder;
    const std::string content = mixed_content(300'000, 12);
    write_file(folder.path() / "in" / "x.bin", content);
    ASSERT_TRUE(run_in(folder.path() / "in", "zip -q -fz ../archive.zip x.bin"));
    const Bytes bytes = read_bytes(folder.path() / "archive.zip");
    // The number is the ZIP64 end record's signature, in the file the bytes P, K, 6, 6. Without
    // this check, a zip tool that wrote an ordinary archive would let the test pass with no ZIP64
    // record read.
    ASSERT_TRUE(contains_signature(bytes, 0x06064b50)) << "zip wrote no ZIP64 end record";
    const auto result = extract(bytes, folder.path() / "out");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(read_file(folder.path() / "out" / "x.bin") == content);
}

TEST(DataDescriptor, entries_whose_sizes_follow_the_data_extract) {
    ZipWriter writer;
    const std::string content = mixed_content(100'000, 13);
    // These are stored, deflate, bzip2, LZMA, Zstandard and XZ. All go into one archive under
    // names made from the method, such as "m93", and the second loop builds the same names to find
    // the files again, so the two lists must stay alike.
    for (const std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
        writer.add(WriterEntry{.name = "m" + std::to_string(method),
                               .content = content,
                               .method = method,
                               .data_descriptor = true});
    }
    TempFolder out;
    const auto result = extract(writer.finish(), out.path());
    ASSERT_TRUE(result.has_value()) << result.error();
    for (const std::uint16_t method : {0, 8, 12, 14, 93, 95}) {
        EXPECT_TRUE(read_file(out.path() / ("m" + std::to_string(method))) == content) << method;
    }
}

TEST(DataDescriptor, streamed_archive_from_zip_extracts) {
    if (!archive_tool_ready("zip"))
        GTEST_SKIP() << no_archive_tools_reason;
    TempFolder folder;
    write_file(folder.path() / "in" / "f.txt", mixed_content(50'000, 14));
    // Writing to a pipe leaves zip unable to seek back, so it writes data descriptors.
    ASSERT_TRUE(run_in(folder.path() / "in", "zip -q - f.txt | cat > ../archive.zip"));
    const Bytes bytes = read_bytes(folder.path() / "archive.zip");
    const auto entries = read_central_directory(bytes);
    ASSERT_TRUE(entries.has_value()) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    // Bit 3 of the flags says that the CRC and sizes follow the data. Checking it proves that the
    // pipe had its effect; otherwise the extraction below would pass without meeting a descriptor.
    EXPECT_NE((*entries)[0].flags & 0x0008, 0) << "zip wrote no data descriptor";
    ASSERT_TRUE(extract(bytes, folder.path() / "out").has_value());
    EXPECT_EQ(read_file(folder.path() / "out" / "f.txt"), read_file(folder.path() / "in" / "f.txt"));
}

TEST(Checks, crc_mismatch_fails_naming_the_entry_and_leaves_no_file) {
    ZipWriter writer;
    writer.add("first.txt", "fine", 8);
    // Only the stated CRC is wrong: the data decodes and has its declared length, so no earlier
    // check can fail the entry in its place.
    writer.add(
        WriterEntry{.name = "broken.txt", .content = mixed_content(5000, 1), .method = 8, .crc = 1234});
    TempFolder out;
    const auto result = extract(writer.finish(), out.path());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The entry \"broken.txt\" failed its CRC-32 check.");
    // A failure does not undo the entries before it: the file already extracted stays, and only
    // the failing one is gone.
    EXPECT_EQ(read_file(out.path() / "first.txt"), "fine");
    EXPECT_FALSE(fs::exists(out.path() / "broken.txt"));
}

TEST(Checks, content_longer_or_shorter_than_declared_fails) {
    const struct {
        std::string stored;
        std::string declared;
        std::string text;
    } cases[] = {
        {"twelve bytes", "short", "The entry \"x\" holds more data than its declared size."},
        {"short", "twelve bytes", "The entry \"x\" holds less data than its declared size."},
    };
    for (const auto& c : cases) {
        for (const std::uint16_t method : {0, 8, 93}) {
            ZipWriter writer;
            // The declared size comes from content, while the data really holds the other text. In
            // the first case 12 bytes come out where 5 are declared, in the second 5 where 12 are.
            writer.add(WriterEntry{.name = "x",
                                   .content = c.declared,
                                   .method = method,
                                   .compressed = compress(method, c.stored)});
            TempFolder out;
            const auto result = extract(writer.finish(), out.path());
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.text) << method;
            EXPECT_FALSE(fs::exists(out.path() / "x"));
        }
    }
}

TEST(Checks, truncated_compressed_data_fails_for_every_method) {
    const std::string content = mixed_content(300'000, 15);
    for (const std::uint16_t method : {8, 12, 14, 93, 95}) {
        const std::string full = compress(method, content);
        // The cuts fall in the middle, just before the last byte, and after three bytes, which is
        // less than the four-byte magic of a Zstandard frame. The declared size still describes
        // the whole content.
        for (const std::size_t keep : {full.size() / 2, full.size() - 1, std::size_t{3}}) {
            ZipWriter writer;
            writer.add(WriterEntry{
                .name = "cut.bin", .content = content, .method = method, .compressed = full.substr(0, keep)});
            TempFolder out;
            const auto result = extract(writer.finish(), out.path());
            ASSERT_FALSE(result.has_value()) << method << " kept " << keep;
            // Only the entry's name is looked for, so the rest of the message may differ between
            // methods and cuts.
            EXPECT_NE(result.error().find("\"cut.bin\""), std::string::npos) << result.error();
            EXPECT_FALSE(fs::exists(out.path() / "cut.bin"));
        }
    }
}

TEST(Open, data_that_is_not_an_archive_is_refused) {
    // The empty input and the six bytes of text are shorter than the 22-byte end record; the 100
    // zero bytes are long enough for one but hold no signature.
    const Bytes cases[] = {{}, Bytes(100, 0), Bytes{'<', 'h', 't', 'm', 'l', '>'}};
    for (const Bytes& bytes : cases) {
        const auto archive = ZipArchive::open(bytes);
        ASSERT_FALSE(archive.has_value());
        EXPECT_EQ(archive.error(), "The data is not a ZIP archive.");
    }
}

TEST(Open, truncated_archives_are_refused) {
    ZipWriter writer;
    writer.add("a.txt", mixed_content(20'000, 16), 8);
    writer.add("b.txt", "bee", 0);
    const Bytes whole = writer.finish();
    ASSERT_TRUE(ZipArchive::open(whole).has_value());
    // The end record is the last 22 bytes, so each cut damages or removes it: one byte less leaves
    // it incomplete, and 30 less takes it whole with 8 bytes of the directory. Hence the data
    // counts as no archive at all, not as a damaged one.
    for (const std::size_t keep : {whole.size() - 1, whole.size() - 30, whole.size() / 2, std::size_t{10}}) {
        const auto archive = ZipArchive::open(Bytes(whole.begin(), whole.begin() + keep));
        ASSERT_FALSE(archive.has_value()) << keep;
        EXPECT_EQ(archive.error(), "The data is not a ZIP archive.") << keep;
    }
}

TEST(Open, archive_whose_start_is_missing_is_damaged) {
    ZipWriter writer;
    writer.add("a.txt", "alpha", 0);
    writer.add("b.txt", "beta", 0);
    const Bytes whole = writer.finish();
    // The end record survives, so the data is still recognised as an archive, but the offsets
    // written in it now point 20 bytes too far.
    const auto archive = ZipArchive::open(Bytes(whole.begin() + 20, whole.end()));
    ASSERT_FALSE(archive.has_value());
    EXPECT_TRUE(archive.error().starts_with("The ZIP archive is damaged: ")) << archive.error();
}

TEST(Open, local_header_that_disagrees_with_the_directory_is_refused) {
    ZipWriter writer;
    writer.add("name.txt", "content", 0);
    Bytes bytes = writer.finish();
    // The fixed part of a local header is 30 bytes and this entry's header starts the archive, so
    // its name begins at byte 30. The directory keeps the old spelling, which the error quotes.
    bytes[30] = 'N'; // first byte of the local header's name
    const auto archive = ZipArchive::open(bytes);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error(),
              "The ZIP archive is damaged: the local header of the entry \"name.txt\" does not "
              "match its central directory record.");
}

TEST(Open, two_records_for_the_same_data_are_refused) {
    ZipWriter writer;
    writer.add("same.txt", "content", 0);
    Bytes bytes = writer.finish();
    // Repeat the one central record, so that both point to the same local header.
    const std::size_t end = bytes.size() - 22;
    // Without a comment the end record is exactly the last 22 bytes, and its field at offset 16
    // holds where the directory starts.
    const std::size_t directory = u32_at(bytes, end + 16);
    const Bytes record(bytes.begin() + static_cast<std::ptrdiff_t>(directory),
                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
    // The record was copied out first because a vector must not insert a range of its own
    // elements. The copy goes behind the original, so the directory's start stays right, but the
    // end record moves and has to be located again.
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), record.begin(), record.end());
    const std::size_t new_end = bytes.size() - 22;
    // Offsets 8 and 10 hold the entry counts for this disk and in total, and offset 12 the
    // directory's size. Setting the low bytes is enough: a record of 46 fixed bytes and an 8-byte
    // name makes 54, doubled 108, which fits in one byte.
    bytes[new_end + 8] = bytes[new_end + 10] = 2;
    bytes[new_end + 12] = static_cast<std::uint8_t>(record.size() * 2);
    const auto archive = ZipArchive::open(bytes);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error(),
              "The ZIP archive is damaged: the entries \"same.txt\" and \"same.txt\" overlap.");
}

TEST(Open, empty_archive_and_archive_comment) {
    TempFolder out;
    ASSERT_TRUE(extract(ZipWriter().finish(), out.path() / "empty").has_value());
    // Even with no entry to write, the extraction creates its target folder.
    EXPECT_TRUE(fs::is_directory(out.path() / "empty"));
    EXPECT_TRUE(fs::is_empty(out.path() / "empty"));

    ZipWriter writer;
    writer.add("c.txt", "commented", 8);
    Bytes bytes = writer.finish();
    // The comment holds the end record's own signature, which a search from the end of the data
    // meets before the real one. It stands 11 bytes before the end, too near for a 22-byte record.
    const std::string comment = "a comment with PK\x05\x06 inside";
    // The comment's length is the end record's last field, two bytes long. It has to be set before
    // the comment is appended, while it can still be found from the end; 26 fits in its low byte.
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(comment.size());
    bytes.insert(bytes.end(), comment.begin(), comment.end());
    ASSERT_TRUE(extract(bytes, out.path() / "commented").has_value());
    EXPECT_EQ(read_file(out.path() / "commented" / "c.txt"), "commented");
}

TEST(Refusals, encrypted_entries_are_refused) {
    if (!archive_tool_ready("zip"))
        GTEST_SKIP() << no_archive_tools_reason;
    TempFolder folder;
    write_file(folder.path() / "in" / "secret.txt", "secret");
    ASSERT_TRUE(run_in(folder.path() / "in", "zip -q -P password ../archive.zip secret.txt"));
    const auto result = extract(read_bytes(folder.path() / "archive.zip"), folder.path() / "out");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The entry \"secret.txt\" is encrypted, which is not supported.");

    ZipWriter aes;
    // ZIP marks AES encryption with method 99 in place of the real method, so the entry must be
    // reported as encrypted, not as using an unknown method 99.
    aes.add(WriterEntry{.name = "aes.bin", .content = "x", .method = 99, .compressed = "x"});
    const auto aes_result = extract(aes.finish(), folder.path() / "out");
    ASSERT_FALSE(aes_result.has_value());
    EXPECT_EQ(aes_result.error(), "The entry \"aes.bin\" is encrypted, which is not supported.");
}

TEST(Refusals, unknown_methods_are_named) {
    ZipWriter writer;
    writer.add(WriterEntry{.name = "old.bin", .content = "x", .method = 6, .compressed = "x"});
    TempFolder folder;
    const auto result = extract(writer.finish(), folder.path() / "out");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "The entry \"old.bin\" uses compression method 6, which is not supported.");

    if (!archive_tool_ready("7z"))
        GTEST_SKIP() << no_archive_tools_reason;
    // The handmade entry above needs no tool, so it has been checked even where the test is
    // skipped for want of 7z. This part repeats the refusal with a real PPMd archive, whose method
    // number is 98.
    write_file(folder.path() / "in" / "text.txt", mixed_content(20'000, 17));
    ASSERT_TRUE(run_in(folder.path() / "in", "7z a -tzip -mm=PPMd ../ppmd.zip text.txt"));
    const auto ppmd = extract(read_bytes(folder.path() / "ppmd.zip"), folder.path() / "out");
    ASSERT_FALSE(ppmd.has_value());
    EXPECT_EQ(ppmd.error(), "The entry \"text.txt\" uses compression method 98, which is not supported.");
}

} // namespace
} // namespace varn::zip::testing
