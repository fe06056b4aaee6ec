#pragma once

#include "platform/disk.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace varn {

/// The folders a swap works with.
struct SwapPaths {
    /// The new bundle.
    std::filesystem::path source;
    /// Its place.
    std::filesystem::path destination;
    /// Where the old bundle waits until the caller has recorded the change.
    std::filesystem::path aside;
    /// Beside `destination`: where the new bundle is copied when it cannot be renamed into place.
    std::filesystem::path copy;
};

/// Told before the copy fallback begins, so that a crash during it is undone rather than the half
/// copy taken for the new bundle; its failure ends the swap.
using CopyNotice = std::function<std::expected<void, std::string>()>;

/// Puts `paths.source` at `paths.destination` by a rename on `disk`. When that fails, the new
/// bundle is copied to `paths.copy` (after `notice`) and renamed into place once whole, so a
/// bundle at `destination` is always complete. What was at `destination` is first moved to `aside`
/// (a leftover there is removed) and stays there for the caller, which deletes it once the change
/// is recorded; when the bundle cannot be put in place, the copy and anything at `destination` are
/// removed and the old bundle is moved back. A plain file at `destination` is refused with the
/// system's not-a-folder error, and nothing is moved.
[[nodiscard]] std::expected<void, std::string> place_bundle(Disk& disk, const SwapPaths& paths,
                                                            const CopyNotice& notice);

} // namespace varn
