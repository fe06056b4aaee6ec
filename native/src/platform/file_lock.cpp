#include "platform/file_lock.h"

#include "platform/file_lock_system.h"

#include <algorithm>
#include <thread>

namespace varn {

std::expected<FileLock, LockRefusal> FileLock::acquire(const std::filesystem::path& path,
                                                       std::chrono::milliseconds wait_limit) {
    auto handle = lock_file::open(path);
    if (!handle) {
        return std::unexpected(LockRefusal{false, std::move(handle.error())});
    }
    // Asked without blocking and again after short, growing pauses, so that the wait has a bound.
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        std::string text;
        switch (lock_file::try_lock(*handle, text)) {
        case lock_file::Attempt::Granted:
            return FileLock(*handle);
        case lock_file::Attempt::Failed:
            lock_file::close(*handle);
            return std::unexpected(LockRefusal{false, std::move(text)});
        case lock_file::Attempt::Busy:
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock_file::close(*handle);
            return std::unexpected(LockRefusal{true, {}});
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

FileLock::~FileLock() {
    if (m_handle != -1) {
        lock_file::close(m_handle);
    }
}

} // namespace varn
