#include "platform/mapped_file.h"

#include "support/files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn {
namespace {

std::string text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(MappedFile, shows_the_whole_file_and_still_does_after_its_pages_are_let_go) {
    const test::TempFolder folder;
    std::string content;
    for (int i = 0; content.size() < (std::size_t{3} << 20) + 123; ++i)
        content += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"empty", ""}, Case{"a few pages", content}}) {
        const auto path = folder.path() / c.name;
        test::write_file(path, c.content);
        const auto mapped = MappedFile::open(path);
        ASSERT_TRUE(mapped) << c.name << ": " << mapped.error();
        EXPECT_EQ(text_of(mapped->bytes()), c.content) << c.name;
        mapped->release_pages();
        EXPECT_EQ(text_of(mapped->bytes()), c.content) << c.name << ", read again";
    }
}

TEST(MappedFile, reads_any_range_with_plain_reads_and_says_when_the_file_ends_first) {
    const test::TempFolder folder;
    std::string content;
    for (int i = 0; content.size() < 300'000; ++i)
        content += "line " + std::to_string(i) + "\n";
    test::write_file(folder.path() / "file", content);
    const auto mapped = MappedFile::open(folder.path() / "file");
    ASSERT_TRUE(mapped) << mapped.error();
    std::vector<std::uint8_t> into(100'000);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{123'457}, content.size() - into.size()}) {
        ASSERT_TRUE(mapped->read(offset, into)) << offset;
        EXPECT_EQ(text_of(into), content.substr(offset, into.size())) << offset;
    }
    const auto past_end = mapped->read(content.size() - 10, into);
    ASSERT_FALSE(past_end);
    EXPECT_EQ(past_end.error(), short_read_text);
}

TEST(MappedFile, of_a_missing_file_fails_with_the_system_text) {
    const test::TempFolder folder;
    const auto mapped = MappedFile::open(folder.path() / "missing.zip");
    ASSERT_FALSE(mapped);
    EXPECT_TRUE(mapped.error().ends_with(")")) << mapped.error();
    EXPECT_NE(mapped.error().find("(os error "), std::string::npos) << mapped.error();
}

} // namespace
} // namespace varn
