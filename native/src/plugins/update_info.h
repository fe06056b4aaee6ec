#pragma once

#include "base/json.h"

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace varn {

/// A published release of the hub itself, as the "update" endpoint answers it. All five members
/// are required strings; members the record does not name are ignored and not passed on.
struct UpdateInfo {
    std::string version;
    std::string notes;
    std::string download_url;
    std::string sha256;
    std::string published_at;
};

[[nodiscard]] std::expected<UpdateInfo, std::string> decode_update_info(const Json& value);

/// The record written anew: exactly the five members, in declaration order.
Json to_json(const UpdateInfo& info);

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

/// Whether a published version is strictly newer than the running hub's.
bool is_newer_than_running(std::string_view published_version);

} // namespace varn
