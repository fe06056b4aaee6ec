// Every compression method, from archives made by the real tools where they exist and by the
// test writer otherwise, extracted and compared byte for byte with the files that went in.

#include "zip/central_directory.h"
#include "zip/entry_decoder.h"
#include "zip/zip_archive.h"
#include "zip/zip_entry.h"
#include "zip_test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>

namespace fs = std::filesystem;

namespace varn::zip::testing {
namespace {

// The files every archive holds: a large mixed file (several output buffers, far repeats), a
// long exact repeat (Deflate64's long lengths and far distances), incompressible bytes, a
// small text, an empty file, and nesting.
std::map<std::string, std::string> sample_files() {
    const std::string block = random_bytes(50000, 7);
    return {
        {"big.bin", mixed_content(1'500'000, 1)},
        {"repeat.bin", block + block + block + block},
        {"sub/dir/noise.bin", random_bytes(70'000, 3)},
        {"sub/small.txt", "a small text\n"},
        {"empty.txt", ""},
    };
}

void write_sample(const fs::path& folder) {
    for (const auto& [name, content] : sample_files()) {
        write_file(folder / name, content);
    }
}

// Extracts the archive and checks the result against the sample, and that the big file was
// really stored with `method` (tools fall back to storing when compression does not pay). It is
// extracted twice: from the bytes alone, and with a reader of the same bytes, through which the
// methods whose data is gone through once (stored, deflate, Zstandard) then read it.
void expect_round_trip(const std::vector<std::uint8_t>& archive_bytes, std::uint16_t method) {
    const auto entries = read_central_directory(archive_bytes);
    ASSERT_TRUE(entries.has_value()) << entries.error();
    std::uint64_t big_size = 0;
    for (const ZipEntry& entry : *entries) {
        if (entry.name == "big.bin") {
            big_size = entry.compressed_size;
            EXPECT_EQ(entry.method, method);
        }
    }
    EXPECT_GT(big_size, 0U);

    const std::vector<std::uint8_t> copy = archive_bytes;
    std::atomic<std::uint64_t> read_through{0};
    const ArchiveReader reader = [&](std::uint64_t offset, std::span<std::uint8_t> into) {
        std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        read_through += into.size();
        return std::expected<void, std::string>();
    };
    for (const bool with_reader : {false, true}) {
        SCOPED_TRACE(with_reader ? "with a reader" : "from the bytes");
        TempFolder out;
        auto archive = ZipArchive::open(archive_bytes, with_reader ? reader : ArchiveReader());
        ASSERT_TRUE(archive.has_value()) << archive.error();
        const auto extracted = archive->extract_to(out.path() / "target");
        ASSERT_TRUE(extracted.has_value()) << extracted.error();
        for (const auto& [name, content] : sample_files()) {
            const std::string got = read_file(out.path() / "target" / name);
            EXPECT_EQ(got.size(), content.size()) << name;
            EXPECT_TRUE(got == content) << name << " differs";
        }
    }
    const bool gone_through_once = method == static_cast<std::uint16_t>(Method::Stored) ||
                                   method == static_cast<std::uint16_t>(Method::Deflate) ||
                                   method == static_cast<std::uint16_t>(Method::Zstandard);
    EXPECT_EQ(read_through >= big_size, gone_through_once)
        << read_through << " bytes read through the reader";
}

// The method's name as one lower-case word, for test names and printed parameters.
std::string method_word(Method method) {
    switch (method) {
    case Method::Stored:
        return "stored";
    case Method::Deflate:
        return "deflate";
    case Method::Deflate64:
        return "deflate64";
    case Method::Bzip2:
        return "bzip2";
    case Method::Lzma:
        return "lzma";
    case Method::Zstandard:
        return "zstandard";
    case Method::Xz:
        return "xz";
    }
    return "method_" + std::to_string(static_cast<unsigned>(method));
}

std::string method_number(Method method) {
    return "method " + std::to_string(static_cast<unsigned>(method));
}

struct ToolCase {
    std::string maker; // who made the archive, as words joined by underscores
    std::string tool;
    std::string command; // run inside the sample folder; writes ../archive.zip
    Method method;

    [[nodiscard]] std::string name() const { return method_word(method) + "_by_" + maker; }
};

void PrintTo(const ToolCase& tool_case, std::ostream* out) {
    std::string maker = tool_case.maker;
    std::ranges::replace(maker, '_', ' ');
    *out << method_word(tool_case.method) << " (" << method_number(tool_case.method) << ") by " << maker;
}

// python3's zipfile writes bzip2 and LZMA entries (12 and 14), one per file.
std::string python_zip(int method) {
    return "python3 -c \"import os, zipfile\n"
           "with zipfile.ZipFile('../archive.zip', 'w', compression=" +
           std::to_string(method) +
           ") as z:\n"
           "    [z.write(os.path.join(r, f), os.path.relpath(os.path.join(r, f))) for r, _, fs in "
           "os.walk('.') for f in fs]\n"
           "\"";
}

class ToolArchive : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolArchive, extracts_byte_for_byte) {
    const ToolCase& tool_case = GetParam();
    if (!archive_tool_ready(tool_case.tool))
        GTEST_SKIP() << no_archive_tools_reason;
    TempFolder folder;
    write_sample(folder.path() / "sample");
    ASSERT_TRUE(run_in(folder.path() / "sample", tool_case.command)) << tool_case.command;
    expect_round_trip(read_bytes(folder.path() / "archive.zip"),
                      static_cast<std::uint16_t>(tool_case.method));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ToolArchive,
    ::testing::Values(ToolCase{"zip", "zip", "zip -q -r -0 ../archive.zip .", Method::Stored},
                      ToolCase{"zip", "zip", "zip -q -r -9 ../archive.zip .", Method::Deflate},
                      ToolCase{"sevenzip", "7z", "7z a -tzip -mm=Deflate ../archive.zip .", Method::Deflate},
                      ToolCase{"sevenzip", "7z", "7z a -tzip -mm=Deflate64 ../archive.zip .",
                               Method::Deflate64},
                      ToolCase{"sevenzip_level_9", "7z", "7z a -tzip -mm=Deflate64 -mx=9 ../archive.zip .",
                               Method::Deflate64},
                      ToolCase{"sevenzip", "7z", "7z a -tzip -mm=BZip2 ../archive.zip .", Method::Bzip2},
                      ToolCase{"sevenzip", "7z", "7z a -tzip -mm=LZMA ../archive.zip .", Method::Lzma},
                      ToolCase{"sevenzip", "7z", "7z a -tzip -mm=XZ ../archive.zip .", Method::Xz},
                      ToolCase{"python", "python3", python_zip(12), Method::Bzip2},
                      ToolCase{"python", "python3", python_zip(14), Method::Lzma}),
    [](const auto& info) { return info.param.name(); });

struct WriterCase {
    Method method;
    bool lzma_end_marker = true;

    [[nodiscard]] std::string name() const {
        return method_word(method) + (lzma_end_marker ? "" : "_without_end_marker") + "_by_writer";
    }
};

void PrintTo(const WriterCase& writer_case, std::ostream* out) {
    *out << method_word(writer_case.method) << " (" << method_number(writer_case.method) << ")"
         << (writer_case.lzma_end_marker ? "" : " without end marker") << " by writer";
}

class WriterArchive : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterArchive, extracts_byte_for_byte) {
    const WriterCase& writer_case = GetParam();
    const auto method = static_cast<std::uint16_t>(writer_case.method);
    const bool end_marker = writer_case.lzma_end_marker;
    ZipWriter writer;
    for (const auto& [name, content] : sample_files()) {
        writer.add(
            WriterEntry{.name = name, .content = content, .method = method, .lzma_end_marker = end_marker});
    }
    expect_round_trip(writer.finish(), method);
}

INSTANTIATE_TEST_SUITE_P(Methods, WriterArchive,
                         ::testing::Values(WriterCase{Method::Zstandard}, WriterCase{Method::Xz},
                                           WriterCase{Method::Lzma, false}, WriterCase{Method::Lzma},
                                           WriterCase{Method::Bzip2}, WriterCase{Method::Deflate}),
                         [](const auto& info) { return info.param.name(); });

TEST(ArchiveReader, that_fails_fails_the_extraction_naming_the_entry_and_its_text) {
    for (const Method method : {Method::Stored, Method::Deflate, Method::Zstandard}) {
        ZipWriter writer;
        writer.add("big.bin", mixed_content(600'000, 2), static_cast<std::uint16_t>(method));
        const auto bytes = writer.finish();
        TempFolder out;
        auto archive = ZipArchive::open(bytes, [](std::uint64_t, std::span<std::uint8_t>) {
            return std::expected<void, std::string>(std::unexpect, "The disk is gone.");
        });
        ASSERT_TRUE(archive.has_value()) << archive.error();
        const auto extracted = archive->extract_to(out.path() / "target");
        ASSERT_FALSE(extracted) << method_word(method);
        EXPECT_EQ(extracted.error(),
                  "The entry \"big.bin\" could not be read from the archive: The disk is gone.")
            << method_word(method);
    }
}

// The scheduler runs decoders side by side by what they hold: a dictionary larger than the entry
// is never filled, so a small LZMA or XZ entry costs about its size (and may run beside a large
// one), while a large entry costs its whole dictionary (the writer uses 1 MiB for LZMA, 8 MiB
// for XZ).
TEST(DecoderMemory, a_dictionary_counts_only_as_far_as_the_entry_fills_it) {
    for (const Method method : {Method::Lzma, Method::Xz}) {
        ZipWriter writer;
        const auto number = static_cast<std::uint16_t>(method);
        writer.add("small.txt", "a small text\n", number);
        writer.add("large.bin", mixed_content(12'000'000, 5), number);
        const auto bytes = writer.finish();
        const auto entries = read_central_directory(bytes);
        ASSERT_TRUE(entries.has_value()) << entries.error();
        for (const ZipEntry& entry : *entries) {
            const std::uint64_t memory = decoder_memory(entry);
            if (entry.name == "small.txt") {
                EXPECT_LT(memory, std::uint64_t{1} << 20) << method_word(method);
            } else {
                EXPECT_GE(memory, std::uint64_t{1} << 20) << method_word(method);
            }
        }
    }
}

} // namespace
} // namespace varn::zip::testing
