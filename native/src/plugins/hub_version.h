#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

namespace varn {

/// A version for comparison: major, minor, patch, compared in that order as unsigned numbers.
struct VersionTriple {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    auto operator<=>(const VersionTriple&) const = default;
};

/// Reads a version leniently and never fails: leading lower-case "v"s are dropped, the rest is
/// split at the first two dots, and each part is a decimal number with an optional leading "+".
/// A part that is missing, empty, holds anything else or overflows 64 bits counts as 0.
VersionTriple parse_version(std::string_view text);

/// Whether a published version is strictly newer than `running_version`.
bool is_newer(std::string_view published_version, std::string_view running_version);

/// Whether a published version is strictly newer than the running hub's.
bool is_newer_than_running(std::string_view published_version);

} // namespace varn
