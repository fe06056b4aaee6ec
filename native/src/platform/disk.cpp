// The system's disk: std::filesystem for the folder work, atomic_file.h for the saves.

#include "platform/disk.h"

#include "platform/atomic_file.h"
#include "platform/system_text.h"

namespace fs = std::filesystem;

namespace varn {

namespace {

std::expected<void, std::string> outcome(const std::error_code& error) {
    if (error)
        return std::unexpected(io_error_text(error));
    return {};
}

// Gives the owner write permission on `root` and everything below it (links themselves are left
// alone), as far as that goes.
void make_writable(const fs::path& root) {
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_write, fs::perm_options::add, ignored);
    for (auto entry = fs::recursive_directory_iterator(root, ignored);
         !ignored && entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
        if (!entry->is_symlink(ignored)) {
            fs::permissions(entry->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
        }
    }
}

class SystemDisk final : public Disk {
  public:
    std::expected<void, std::string> create_directories(const fs::path& path) override {
        std::error_code error;
        fs::create_directories(path, error);
        return outcome(error);
    }

    std::expected<void, std::string> rename(const fs::path& from, const fs::path& to) override {
        std::error_code error;
        fs::rename(from, to, error);
        return outcome(error);
    }

    std::expected<void, std::string> copy_file(const fs::path& from, const fs::path& to) override {
        std::error_code error;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        return outcome(error);
    }

    std::expected<void, std::string> remove(const fs::path& path) override {
        std::error_code error;
        fs::remove(path, error);
        std::error_code ignored;
        if (error && fs::is_regular_file(fs::symlink_status(path, ignored))) {
            // Windows deletes no read-only file: it is made writable and removed again.
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
            error.clear();
            fs::remove(path, error);
        }
        return outcome(error);
    }

    std::expected<void, std::string> remove_all(const fs::path& path) override {
        std::error_code error;
        fs::remove_all(path, error);
        if (error) {
            // Windows deletes nothing read-only, and a bundle's files may well be: the whole tree
            // is made writable and removed again.
            make_writable(path);
            error.clear();
            fs::remove_all(path, error);
        }
        return outcome(error);
    }

    std::expected<void, std::string> write_file(const fs::path& path, std::string_view bytes) override {
        return replace_file(path, bytes);
    }

    std::expected<void, std::string> remove_write_leftovers(const fs::path& path) override {
        return remove_replace_leftovers(path);
    }

    std::expected<std::uint64_t, std::string> free_space(const fs::path& path) override {
        std::error_code error;
        const fs::space_info space = fs::space(path, error);
        if (error)
            return std::unexpected(io_error_text(error));
        return space.available;
    }
};

} // namespace

Disk& system_disk() {
    static SystemDisk disk;
    return disk;
}

} // namespace varn
