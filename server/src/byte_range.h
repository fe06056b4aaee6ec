#pragma once

#include <cstdint>
#include <string_view>

namespace varn::server {

/// Bytes `first` to `last` of a body, both included.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t length() const { return last - first + 1; }
    bool operator==(const ByteRange&) const = default;
};

enum class RangeAnswer {
    Whole,         ///< 200 with the whole body
    Partial,       ///< 206 with `range`
    Unsatisfiable, ///< 416: the range starts past the end
};

struct RangeChoice {
    RangeAnswer answer = RangeAnswer::Whole;
    ByteRange range; ///< meaningful for `Partial` only

    bool operator==(const RangeChoice&) const = default;
};

/// What to answer for a body of `total` bytes whose strong validator is `etag`, given the values of
/// the request's Range and If-Range headers (empty when absent). One byte range is served as a part:
/// "N-", "N-M" (M past the end is cut to it) or the suffix "-N". Several ranges, other units and
/// values that do not parse are answered with the whole body, as is an If-Range that differs from
/// `etag` (a date never matches: the answers carry no Last-Modified).
RangeChoice choose_range(std::string_view range, std::string_view if_range, std::string_view etag,
                         std::uint64_t total);

} // namespace varn::server
