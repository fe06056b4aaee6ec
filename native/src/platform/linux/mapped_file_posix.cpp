#include "platform/mapped_file.h"

#include "platform/system_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace varn {

namespace {

std::string last_error_text() {
    return io_error_text(std::error_code(errno, std::generic_category()));
}

} // namespace

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::unexpected(last_error_text());
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        std::string failure = last_error_text();
        ::close(descriptor);
        return std::unexpected(std::move(failure));
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
        ::close(descriptor); // nothing to map or read: an empty range
        return MappedFile();
    }
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
    if (data == MAP_FAILED) {
        std::string failure = last_error_text();
        ::close(descriptor);
        return std::unexpected(std::move(failure));
    }
    // Read mostly from start to end: the system may read further ahead.
    (void)::madvise(data, size, MADV_SEQUENTIAL);
    return MappedFile(static_cast<const std::uint8_t*>(data), size, descriptor);
}

std::expected<void, std::string> MappedFile::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    while (!into.empty()) {
        if (m_file == no_file)
            return std::unexpected(short_read_text);
        const ssize_t got =
            ::pread(static_cast<int>(m_file), into.data(), into.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(last_error_text());
        if (got == 0)
            return std::unexpected(short_read_text);
        offset += static_cast<std::uint64_t>(got);
        into = into.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

void MappedFile::release_pages() const {
    // The map is read-only and shared with the file, so dropping its pages loses nothing: a
    // later read maps the page again from the page cache.
    if (m_data != nullptr)
        (void)::madvise(const_cast<std::uint8_t*>(m_data), m_size, MADV_DONTNEED);
}

void MappedFile::close_file() {
    if (m_file != no_file)
        ::close(static_cast<int>(m_file));
    m_file = no_file;
}

void MappedFile::unmap() {
    if (m_data != nullptr)
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
}

} // namespace varn
