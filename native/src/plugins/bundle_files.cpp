/*
 * Finds, copies and deletes bundle folders. Changes go through the caller's `Disk` and report
 * failure as text, while the questions about what lies at a path read the file system directly and
 * turn its errors into a plain no or nothing found. Copying and searching walk down by calling
 * themselves for each subfolder, and discarding a tree combines the presence test, a rename and
 * the removal. No state outlives a call.
 */
#include "plugins/bundle_files.h"

#include "platform/files_in_use.h"
#include "platform/system_text.h"

#include <set>

namespace fs = std::filesystem;

namespace varn {

namespace {

std::unexpected<std::string> io_failure(const std::error_code& error) {
    return std::unexpected(io_error_text(error));
}

// `visited` holds the real folders already searched, so links that lead back up the tree cannot
// make the search go round forever.
std::optional<fs::path> search(const fs::path& folder, std::set<fs::path>& visited) {
    std::error_code error;
    const fs::path real = fs::canonical(folder, error);
    // The resolved path is the same by whichever link the folder was reached, so a second arrival
    // stops here. Only this branch ends: the caller goes on with the next sibling.
    if (error || !visited.insert(real).second) {
        return std::nullopt;
    }
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code status_error;
        // `status` follows links, so a link to a folder is searched too.
        const bool is_folder = fs::is_directory(entry->status(status_error));
        if (status_error || !is_folder) {
            continue;
        }
        // A folder named just ".vst3" has no extension by the library's rules, so it is searched
        // like any other.
        if (entry->path().filename().extension() == ".vst3") {
            return entry->path();
        }
        if (auto found = search(entry->path(), visited)) {
            return found;
        }
    }
    return std::nullopt;
}

// Copies the file at `from` to `to`, replacing a file there. The old one is removed first: the
// Windows runtime's copy refuses to overwrite, and a read-only file cannot be overwritten at all.
std::expected<void, std::string> replace_with_copy(Disk& disk, const fs::path& from, const fs::path& to) {
    std::error_code error;
    // A link at `to` is not a regular file by this test and is left for the copy to deal with.
    if (fs::is_regular_file(fs::symlink_status(to, error))) {
        auto removed = disk.remove(to);
        if (!removed)
            return removed;
    }
    return disk.copy_file(from, to);
}

} // namespace

std::optional<fs::path> find_bundle(const fs::path& folder) {
    std::set<fs::path> visited;
    return search(folder, visited);
}

std::expected<void, std::string> copy_tree(Disk& disk, const fs::path& from, const fs::path& to) {
    auto created = disk.create_directories(to);
    if (!created)
        return created;
    std::error_code error;
    fs::directory_iterator entry(from, error);
    // A failed open equals the end iterator, so without this check an unreadable folder would pass
    // for an empty one.
    if (error)
        return io_failure(error);
    while (entry != fs::directory_iterator()) {
        const fs::path target = to / entry->path().filename();
        const bool is_folder = fs::is_directory(entry->status(error));
        if (error)
            return io_failure(error);
        auto copied = is_folder ? copy_tree(disk, entry->path(), target)
                                : replace_with_copy(disk, entry->path(), target);
        if (!copied)
            return copied;
        // A failed step also ends the listing; unchecked, a partial copy would be reported as
        // whole.
        entry.increment(error);
        if (error)
            return io_failure(error);
    }
    return {};
}

std::expected<void, std::string> remove_tree(Disk& disk, const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A missing path ends as a failure, so callers that allow for one ask `something_at` first.
    if (error)
        return io_failure(error);
    if (fs::is_symlink(status))
        return disk.remove(path);
    if (!fs::is_directory(status)) {
        // Opening it as a folder gives the system's own not-a-folder error.
        fs::directory_iterator listing(path, error);
        return io_failure(error ? error : std::make_error_code(std::errc::not_a_directory));
    }
    return disk.remove_all(path);
}

std::expected<void, std::string> discard_tree(Disk& disk, const fs::path& path, const fs::path& trash) {
    if (!something_at(path))
        return {};
    if (something_at(trash)) {
        auto cleared = remove_tree(disk, trash);
        if (!cleared)
            return cleared;
    }
    // When the rename fails, the tree is deleted where it stands.
    const bool renamed = disk.rename(path, trash).has_value();
    return remove_tree(disk, renamed ? trash : path);
}

bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::expected<void, std::string> check_bundle_free(const fs::path& bundle, std::string_view product) {
    if (files_in_use(bundle)) {
        return std::unexpected(std::string(product) +
                               " is in use by another program. Close your DAW and try again.");
    }
    return {};
}

bool reached_through_link(const fs::path& folder, const fs::path& path) {
    fs::path step = folder;
    // For "/a" and "/a/b/c" this tests "/a/b", then "/a/b/c"; "/a" itself may be a link.
    for (const fs::path& part : path.lexically_relative(folder)) {
        step /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(step, error))) {
            return true;
        }
    }
    return false;
}

} // namespace varn
