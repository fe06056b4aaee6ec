#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace varn {

/// An exclusive advisory lock on a lock file, held until the object is destroyed. Whoever locks the
/// same file waits for it: other processes and also other threads of this one, since every
/// acquisition opens the file afresh.
class FileLock {
  public:
    /// Opens `path` (creating it; its folder must exist) and waits until the lock is granted.
    [[nodiscard]] static std::expected<FileLock, std::string> acquire(const std::filesystem::path& path);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(std::intptr_t handle) : m_handle(handle) {}
    /// The platform's file descriptor or handle; -1 when nothing is held.
    std::intptr_t m_handle;
};

} // namespace varn
