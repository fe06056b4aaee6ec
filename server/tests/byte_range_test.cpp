// Which part of a body a request's Range and If-Range ask for.

#include "byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn::server {
namespace {

// Runs choose_range over a table of header values and body sizes and compares its choice: the
// whole body, one part, or unsatisfiable. `etag` plays the current tag of the body, which a
// non-empty If-Range must equal for the range to count.
constexpr std::string_view etag = "\"5f1c\"";

TEST(ChooseRange, single_ranges_are_parts_and_everything_else_is_whole_or_unsatisfiable) {
    struct Case {
        std::string range;
        std::string if_range;
        std::uint64_t total;
        RangeChoice expected;
    };
    const RangeChoice whole{};
    const RangeChoice unsatisfiable{RangeAnswer::Unsatisfiable, {}};
    // Both ends are inclusive, so part(7, 7) is one byte and part(0, 99) all 100.
    const auto part = [](std::uint64_t first, std::uint64_t last) {
        return RangeChoice{RangeAnswer::Partial, {first, last}};
    };
    // A suffix counts from the end: -30 of 100 bytes gives 70 to 99. 18446744073709551616 is 2^64,
    // one more than 64 bits hold; as an end it is cut to 99, as a start it lies past the body.
    // Reversed, malformed or multiple ranges are ignored. If-Range is judged first, so
    // "bytes=200-" with another tag gives the whole body, not an error.
    const std::vector<Case> cases = {
        {"", "", 100, whole},
        {"bytes=0-", "", 100, part(0, 99)},
        {"bytes=40-", "", 100, part(40, 99)},
        {"bytes=99-", "", 100, part(99, 99)},
        {"bytes=10-19", "", 100, part(10, 19)},
        {"bytes=7-7", "", 100, part(7, 7)},
        {"bytes=90-500", "", 100, part(90, 99)},
        {"bytes=0-18446744073709551616", "", 100, part(0, 99)},
        {"bytes=-30", "", 100, part(70, 99)},
        {"bytes=-500", "", 100, part(0, 99)},
        {" bytes=10-19 ", "", 100, part(10, 19)},
        {"bytes=100-", "", 100, unsatisfiable},
        {"bytes=150-160", "", 100, unsatisfiable},
        {"bytes=18446744073709551616-", "", 100, unsatisfiable},
        {"bytes=-0", "", 100, unsatisfiable},
        {"bytes=0-", "", 0, unsatisfiable},
        {"bytes=-5", "", 0, unsatisfiable},
        {"bytes=20-10", "", 100, whole},
        {"bytes=0-9,20-29", "", 100, whole},
        {"bytes=x-9", "", 100, whole},
        {"bytes=1-2-3", "", 100, whole},
        {"bytes=", "", 100, whole},
        {"items=0-9", "", 100, whole},
        {"bytes=40-", std::string(etag), 100, part(40, 99)},
        {"bytes=40-", "\"other\"", 100, whole},
        {"bytes=40-", "W/" + std::string(etag), 100, whole},
        {"bytes=40-", "Tue, 01 Dec 2026 09:00:00 GMT", 100, whole},
        {"bytes=200-", "\"other\"", 100, whole},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_range(c.range, c.if_range, etag, c.total), c.expected)
            << "Range \"" << c.range << "\", If-Range \"" << c.if_range << "\", " << c.total << " bytes";
    }
}

} // namespace
} // namespace varn::server
