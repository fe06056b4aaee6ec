#include "platform/atomic_file.h"

#include "platform/system_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn {

namespace {

std::string last_error_text() {
    return io_error_text(std::error_code(errno, std::generic_category()));
}

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename in `folder` survive a crash as well.
void sync_folder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        (void)::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(last_error_text());
    std::string failure;
    if (::fchmod(descriptor, 0644) != 0 || !write_all(descriptor, bytes) || ::fsync(descriptor) != 0) {
        failure = last_error_text();
    }
    if (::close(descriptor) != 0 && failure.empty())
        failure = last_error_text();
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = last_error_text();
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(failure));
    }
    sync_folder(path.parent_path());
    return {};
}

std::optional<std::string> read_shared_file(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(descriptor);
            if (got < 0)
                return std::nullopt; // a folder in the file's place reads as an error too
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace varn
