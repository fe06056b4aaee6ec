#include "plugins/bundle_placement.h"

#include "base/utf8.h"
#include "platform/system_text.h"
#include "plugins/bundle_files.h"

namespace fs = std::filesystem;

namespace varn {

namespace {

// Moves the installed bundle out of the way. Answers whether there was one.
std::expected<bool, std::string> move_old_bundle_aside(Disk& disk, const fs::path& destination,
                                                       const fs::path& aside) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(destination, error);
    if (!fs::exists(status)) {
        return false;
    }
    if (!fs::is_directory(status) && !fs::is_symlink(status)) {
        // Removing a plain file as a folder fails; report exactly that and touch nothing.
        auto refused = remove_tree(disk, destination);
        return std::unexpected(refused ? io_error_text(std::make_error_code(std::errc::not_a_directory))
                                       : refused.error());
    }
    if (something_at(aside)) {
        auto removed = remove_tree(disk, aside);
        if (!removed)
            return std::unexpected(removed.error());
    }
    auto moved = disk.rename(destination, aside);
    if (!moved)
        return std::unexpected(moved.error());
    return true;
}

// Copies the new bundle beside its place and renames the whole copy in.
std::expected<void, std::string> copy_into_place(Disk& disk, const SwapPaths& paths,
                                                 const CopyNotice& notice) {
    if (something_at(paths.copy)) {
        auto cleared = remove_tree(disk, paths.copy);
        if (!cleared)
            return cleared;
    }
    auto noted = notice();
    if (!noted)
        return noted;
    auto copied = copy_tree(disk, paths.source, paths.copy);
    if (!copied)
        return copied;
    return disk.rename(paths.copy, paths.destination);
}

} // namespace

std::expected<void, std::string> place_bundle(Disk& disk, const SwapPaths& paths, const CopyNotice& notice) {
    auto had_old = move_old_bundle_aside(disk, paths.destination, paths.aside);
    if (!had_old)
        return std::unexpected(had_old.error());

    std::expected<void, std::string> placed = disk.rename(paths.source, paths.destination);
    if (!placed)
        placed = copy_into_place(disk, paths, notice);
    if (!placed) {
        // Best effort: the user keeps the bundle that worked before.
        for (const std::filesystem::path* left : {&paths.copy, &paths.destination}) {
            if (something_at(*left))
                (void)remove_tree(disk, *left);
        }
        if (*had_old)
            (void)disk.rename(paths.aside, paths.destination);
        return placed;
    }
    return {};
}

} // namespace varn
