#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

/// The changes the plug-in library makes to files and folders. Installs, removals, roll-backs and
/// recovery make every change through one of these calls, so that a test can make any one of them
/// fail as a full disk, a refused delete or a rename across volumes would, or stop all of them
/// from one call on as a killed process would. Every call answers the I/O error's text.
class Disk {
  public:
    virtual ~Disk() = default;

    /// Creates the folder `path` with its missing parents; a folder already there is no error.
    [[nodiscard]] virtual std::expected<void, std::string>
    create_directories(const std::filesystem::path& path) = 0;

    /// Renames `from` to `to` on the same volume (a file over a file, a folder onto an empty one).
    [[nodiscard]] virtual std::expected<void, std::string> rename(const std::filesystem::path& from,
                                                                  const std::filesystem::path& to) = 0;

    /// Copies the file `from` to `to`, overwriting a file there where the system allows it.
    [[nodiscard]] virtual std::expected<void, std::string> copy_file(const std::filesystem::path& from,
                                                                     const std::filesystem::path& to) = 0;

    /// Removes the file, link or empty folder at `path`, a read-only file too; nothing there is no
    /// error.
    [[nodiscard]] virtual std::expected<void, std::string> remove(const std::filesystem::path& path) = 0;

    /// Removes the folder at `path` with everything in it, read-only files too, without following
    /// links; nothing there is no error.
    [[nodiscard]] virtual std::expected<void, std::string> remove_all(const std::filesystem::path& path) = 0;

    /// Replaces the file at `path` with `bytes` whole, as `replace_file` (atomic_file.h) does.
    [[nodiscard]] virtual std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                                                      std::string_view bytes) = 0;

    /// Deletes what `write_file(path, ...)` calls cut short left beside `path`, as
    /// `remove_replace_leftovers` (atomic_file.h) does.
    [[nodiscard]] virtual std::expected<void, std::string>
    remove_write_leftovers(const std::filesystem::path& path) = 0;

    /// The bytes this process may still write to the volume that holds the existing file or
    /// folder `path`. Changes nothing.
    [[nodiscard]] virtual std::expected<std::uint64_t, std::string>
    free_space(const std::filesystem::path& path) = 0;
};

/// The system's own file system: std::filesystem and the atomic saves of atomic_file.h. It keeps no
/// state, so every thread may use it at once.
[[nodiscard]] Disk& system_disk();

} // namespace varn
