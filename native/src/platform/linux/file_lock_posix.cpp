#include "platform/file_lock.h"

#include "base/system_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace varn {

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return std::unexpected(io_error_text(std::error_code(errno, std::generic_category())));
    // flock, not fcntl: its locks belong to the open file, so threads of one process exclude each
    // other too, and closing some other descriptor of the file does not drop the lock.
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        std::string text = io_error_text(std::error_code(errno, std::generic_category()));
        ::close(descriptor);
        return std::unexpected(std::move(text));
    }
    return FileLock(descriptor);
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

FileLock::~FileLock() {
    if (m_handle >= 0) {
        ::close(static_cast<int>(m_handle)); // closing releases the lock
    }
}

} // namespace varn
