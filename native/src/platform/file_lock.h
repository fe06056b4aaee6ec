#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace varn {

/// Why a lock was not granted.
struct LockRefusal {
    /// True when another holder still had the lock once the wait ran out.
    bool timed_out = false;
    /// Otherwise the system's text of the failure.
    std::string text;
};

/// An exclusive advisory lock on a lock file, held until the object is destroyed. Whoever locks the
/// same file waits for it: other processes and also other threads of this one, since every
/// acquisition opens the file afresh.
class FileLock {
  public:
    /// Opens `path` (creating it; its folder must exist) and waits until the lock is granted, for
    /// at most `wait_limit`: a holder that hangs must not hang everyone after it.
    [[nodiscard]] static std::expected<FileLock, LockRefusal> acquire(const std::filesystem::path& path,
                                                                      std::chrono::milliseconds wait_limit);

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
