#include "platform/file_lock_system.h"

#include "platform/system_text.h"

#include <windows.h>

namespace varn::lock_file {

namespace {

std::string error_text(DWORD code) {
    return io_error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

} // namespace

std::expected<std::intptr_t, std::string> open(const std::filesystem::path& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(error_text(::GetLastError()));
    }
    return reinterpret_cast<std::intptr_t>(file);
}

Attempt try_lock(std::intptr_t handle, std::string& text) {
    OVERLAPPED whole_file{};
    if (::LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     MAXDWORD, MAXDWORD, &whole_file)) {
        return Attempt::Granted;
    }
    const DWORD failure = ::GetLastError();
    if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) {
        return Attempt::Busy;
    }
    text = error_text(failure);
    return Attempt::Failed;
}

void close(std::intptr_t handle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle)); // closing releases the lock
}

} // namespace varn::lock_file
