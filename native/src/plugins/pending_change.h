#pragma once

#include "platform/disk.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varn {

/// What an install or removal of one product is about to do to its bundle. It is written before
/// the first change in the VST3 folder and deleted once the registry says what is on disk, so that
/// after a crash the next hub that looks knows which way to finish (see product_recovery.h).
struct PendingChange {
    std::string slug;
    std::string product;
    /// The version being installed; none for a removal.
    std::optional<std::string> version;
    /// For an install: whether a bundle was in place when it began.
    bool replaces = false;
    /// For an install: the version the registry named when it began, which the bundle moved aside
    /// is kept as.
    std::optional<std::string> replaced_version = std::nullopt;
    /// For an install: whether the rename into place failed and the new bundle is being copied
    /// beside its place, to be renamed in once whole. Recovery then deletes the copy and, while
    /// nothing is in place, puts the old bundle back. Written only when true.
    bool copying = false;
    /// For an install or roll-back: when the bundle in place was not the slug's own, the number of
    /// the slot (foreign_bundles.h) where it is kept once it went aside, instead of being kept as
    /// the slug's previous version or deleted. Written only when there is one.
    std::optional<unsigned> keeps_foreign = std::nullopt;
    /// The slug whose registry entry the change takes over (the owner of that bundle).
    std::optional<std::string> takes_over = std::nullopt;
    /// For a roll-back that puts a kept foreign bundle back: the number of its slot. The slug then
    /// leaves the registry and the bundle's owner, if it had one, comes back to it.
    std::optional<unsigned> restores_foreign = std::nullopt;
};

/// The file of the change to the bundle named `bundle_name`: the data folder's "changes" folder,
/// then the bundle name with ".json".
[[nodiscard]] std::filesystem::path pending_change_path(const std::filesystem::path& data_dir,
                                                        const std::string& bundle_name);

/// Writes `change` to `path` (creating its folder) so that it survives a crash. The error is the
/// I/O error's text.
[[nodiscard]] std::expected<void, std::string>
write_pending_change(Disk& disk, const std::filesystem::path& path, const PendingChange& change);

/// The change in the file at `path`; nothing when there is none or it cannot be read.
[[nodiscard]] std::optional<PendingChange> read_pending_change(const std::filesystem::path& path);

/// Deletes the file at `path` and what a save of it that was cut short left beside it. The error
/// is the I/O error's text.
[[nodiscard]] std::expected<void, std::string> remove_pending_change(Disk& disk,
                                                                     const std::filesystem::path& path);

/// A change left in the data folder, and the file it was read from.
struct FoundChange {
    std::filesystem::path path;
    PendingChange change;
};

/// Every change left in the data folder, in no particular order.
[[nodiscard]] std::vector<FoundChange> pending_changes(const std::filesystem::path& data_dir);

} // namespace varn
