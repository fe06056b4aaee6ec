#include "base/size_text.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(SizeText, writes_mebibytes_with_one_decimal_as_the_page_does) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // The page's figures (toFixed(1) of bytes / 1048576): an exact tie rounds up, where printf
    // would round 0.25 and 0.75 to even.
    for (const Case c :
         {Case{0, "0.0 MB"}, Case{52428, "0.0 MB"}, Case{52429, "0.1 MB"}, Case{262144, "0.3 MB"},
          Case{786432, "0.8 MB"}, Case{838861, "0.8 MB"}, Case{1048575, "1.0 MB"}, Case{1258291, "1.2 MB"},
          Case{std::uint64_t{5} << 30, "5120.0 MB"},
          Case{(std::uint64_t{1} << 40) + 104857, "1048576.1 MB"}}) {
        EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
} // namespace varn
