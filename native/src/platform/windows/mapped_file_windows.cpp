#include "platform/mapped_file.h"

#include "platform/system_text.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace varn {

namespace {

std::string last_error_text() {
    return io_error_text(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

} // namespace

std::expected<MappedFile, std::string> MappedFile::open(const std::filesystem::path& path) {
    // Others may read it and delete it meanwhile; writing is what the map cannot bear.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error_text());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        std::string failure = last_error_text();
        ::CloseHandle(file);
        return std::unexpected(std::move(failure));
    }
    if (size.QuadPart == 0) {
        ::CloseHandle(file); // a mapping of nothing is refused: an empty range
        return MappedFile();
    }
    HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        std::string failure = last_error_text();
        ::CloseHandle(file);
        return std::unexpected(std::move(failure));
    }
    void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    std::string failure = view == nullptr ? last_error_text() : std::string();
    ::CloseHandle(mapping); // the view keeps the mapping
    if (view == nullptr) {
        ::CloseHandle(file);
        return std::unexpected(std::move(failure));
    }
    return MappedFile(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart),
                      reinterpret_cast<std::intptr_t>(file));
}

std::expected<void, std::string> MappedFile::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    // A read at an offset of its own leaves the handle's file pointer alone, so threads may read
    // side by side.
    while (!into.empty()) {
        if (m_file == no_file)
            return std::unexpected(short_read_text);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), std::size_t{1} << 30));
        DWORD got = 0;
        if (!::ReadFile(reinterpret_cast<HANDLE>(m_file), into.data(), asked, &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                return std::unexpected(short_read_text);
            return std::unexpected(last_error_text());
        }
        if (got == 0)
            return std::unexpected(short_read_text);
        offset += got;
        into = into.subspan(got);
    }
    return {};
}

void MappedFile::release_pages() const {
    // Unlocking pages that are not locked takes them out of the working set; the view is
    // read-only, so a later read maps them again from the file cache. It reports an error for
    // the pages not being locked, which is expected.
    if (m_data != nullptr)
        (void)::VirtualUnlock(const_cast<std::uint8_t*>(m_data), m_size);
}

void MappedFile::close_file() {
    if (m_file != no_file)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_file));
    m_file = no_file;
}

void MappedFile::unmap() {
    if (m_data != nullptr)
        ::UnmapViewOfFile(m_data);
    m_data = nullptr;
    m_size = 0;
}

} // namespace varn
