#include "platform/file_lock_system.h"

#include "platform/system_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace varn::lock_file {

namespace {

std::string errno_text() {
    return io_error_text(std::error_code(errno, std::generic_category()));
}

} // namespace

std::expected<std::intptr_t, std::string> open(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return std::unexpected(errno_text());
    return descriptor;
}

Attempt try_lock(std::intptr_t handle, std::string& text) {
    // flock, not fcntl: its locks belong to the open file, so threads of one process exclude each
    // other too, and closing some other descriptor of the file does not drop the lock.
    while (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return Attempt::Busy;
        text = errno_text();
        return Attempt::Failed;
    }
    return Attempt::Granted;
}

void close(std::intptr_t handle) {
    ::close(static_cast<int>(handle));
}

} // namespace varn::lock_file
