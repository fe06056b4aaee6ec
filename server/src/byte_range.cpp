/*
 * Decides whether a download request gets the whole body, a part of it or a refusal. The headers
 * are narrowed step by step: unit and validator first, then a single range, then its two positions
 * or its suffix count. Text that does not parse falls back to the whole body, while a well-formed
 * range that selects no byte is unsatisfiable.
 */
#include "byte_range.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace varn::server {

namespace {

constexpr RangeChoice whole{};

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    // A first non-blank character exists here, so the search for the last one succeeds too.
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

/// Decimal digits only. A position too large to count is past any end, so it saturates.
std::optional<std::uint64_t> position(std::string_view digits) {
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars leaves the value untouched on overflow, so without this the position would read
    // as 0.
    return error == std::errc::result_out_of_range ? std::numeric_limits<std::uint64_t>::max() : value;
}

RangeChoice suffix_range(std::string_view count_text, std::uint64_t total) {
    const auto count = position(count_text);
    if (!count) {
        return whole;
    }
    // Refusing an empty body here also keeps total - 1 below from wrapping around.
    if (*count == 0 || total == 0) {
        return {RangeAnswer::Unsatisfiable, {}};
    }
    // With a total of 2000, "-500" gives 1500 to 1999, and "-5000" is capped to give 0 to 1999.
    return {RangeAnswer::Partial, {total - std::min(*count, total), total - 1}};
}

RangeChoice single_range(std::string_view range_text, std::uint64_t total) {
    const auto dash = range_text.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    if (dash == 0) {
        return suffix_range(range_text.substr(1), total);
    }
    const auto first = position(range_text.substr(0, dash));
    const std::string_view last_text = range_text.substr(dash + 1);
    // An open end counts as the largest position and is cut to the body later: with a total of
    // 1000, "100-" gives 100 to 999.
    const auto last =
        last_text.empty() ? std::optional(std::numeric_limits<std::uint64_t>::max()) : position(last_text);
    if (!first || !last || *last < *first) {
        return whole;
    }
    // With an empty body each first position lands here, so total - 1 below is computed only for a
    // total of at least 1.
    if (*first >= total) {
        return {RangeAnswer::Unsatisfiable, {}};
    }
    return {RangeAnswer::Partial, {*first, std::min(*last, total - 1)}};
}

} // namespace

RangeChoice choose_range(std::string_view range, std::string_view if_range, std::string_view etag,
                         std::uint64_t total) {
    constexpr std::string_view unit = "bytes=";
    range = trimmed(range);
    if (!range.starts_with(unit) || (!if_range.empty() && trimmed(if_range) != etag)) {
        return whole;
    }
    const std::string_view ranges = trimmed(range.substr(unit.size()));
    if (ranges.find(',') != std::string_view::npos) {
        return whole;
    }
    return single_range(ranges, total);
}

} // namespace varn::server
