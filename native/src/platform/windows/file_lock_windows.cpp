#include "platform/file_lock.h"

#include "base/system_text.h"

#include <windows.h>

namespace varn {

std::expected<FileLock, std::string> FileLock::acquire(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(
            io_error_text(std::error_code(static_cast<int>(::GetLastError()), std::system_category())));
    }
    OVERLAPPED whole_file{};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file)) {
        std::string text =
            io_error_text(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
        ::CloseHandle(file);
        return std::unexpected(std::move(text));
    }
    return FileLock(reinterpret_cast<std::intptr_t>(file));
}

FileLock::FileLock(FileLock&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = -1;
}

FileLock::~FileLock() {
    if (m_handle != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // closing releases the lock
    }
}

} // namespace varn
