#pragma once

#include <cstdint>
#include <optional>

namespace varn::server {

/// Switches of `serve` that make downloads behave like a poor line or an older service, so that
/// the client's resuming and restarting can be tested against the real service.
struct DownloadSwitches {
    /// False: Range and If-Range are ignored and every download is the whole archive (200).
    bool ranges = true;
    /// Each download body is paced to at most this many bytes per second.
    std::optional<std::uint64_t> bytes_per_second = std::nullopt;
    /// A download is cut (its connection closed mid-body) when it reaches this offset of the
    /// archive: an answer sends the bytes before it and no more. An answer that starts at or past
    /// the offset is not cut, so a client resuming from where it was cut completes.
    std::optional<std::uint64_t> drop_at = std::nullopt;
    /// Only the first this many downloads that reach `drop_at` are cut; all of them when empty.
    std::optional<std::uint64_t> drop_count = std::nullopt;

    bool operator==(const DownloadSwitches&) const = default;
};

} // namespace varn::server
