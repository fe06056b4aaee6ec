#include "plugins/bundle_files.h"

#include "base/system_text.h"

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
    if (error || !visited.insert(real).second) {
        return std::nullopt;
    }
    fs::directory_iterator entry(folder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code status_error;
        const bool is_folder = fs::is_directory(entry->status(status_error));
        if (status_error || !is_folder) {
            continue;
        }
        if (entry->path().filename().extension() == ".vst3") {
            return entry->path();
        }
        if (auto found = search(entry->path(), visited)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> find_bundle(const fs::path& folder) {
    std::set<fs::path> visited;
    return search(folder, visited);
}

std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error)
        return io_failure(error);
    fs::directory_iterator entry(from, error);
    if (error)
        return io_failure(error);
    while (entry != fs::directory_iterator()) {
        const fs::path target = to / entry->path().filename();
        const bool is_folder = fs::is_directory(entry->status(error));
        if (error)
            return io_failure(error);
        if (is_folder) {
            auto copied = copy_tree(entry->path(), target);
            if (!copied)
                return copied;
        } else {
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, error);
            if (error)
                return io_failure(error);
        }
        entry.increment(error);
        if (error)
            return io_failure(error);
    }
    return {};
}

std::expected<void, std::string> remove_tree(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error)
        return io_failure(error);
    if (fs::is_symlink(status)) {
        fs::remove(path, error);
        if (error)
            return io_failure(error);
        return {};
    }
    if (!fs::is_directory(status)) {
        // Opening it as a folder gives the system's own not-a-folder error.
        fs::directory_iterator listing(path, error);
        return io_failure(error ? error : std::make_error_code(std::errc::not_a_directory));
    }
    fs::remove_all(path, error);
    if (error)
        return io_failure(error);
    return {};
}

bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace varn
