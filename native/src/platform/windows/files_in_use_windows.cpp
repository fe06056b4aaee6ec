#include "platform/files_in_use.h"

#include <windows.h>

namespace varn {

namespace {

// Opening for delete access fails with a sharing violation while another handle denies delete
// sharing, which is how a loaded DLL is held; a rename of the folder above it may not report that.
bool held(const std::filesystem::path& path, bool folder) {
    HANDLE handle = ::CreateFileW(
        path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    ::CloseHandle(handle);
    return false;
}

} // namespace

bool files_in_use(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error))) {
        return false;
    }
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file(error) && held(entry->path(), false)) {
            return true;
        }
    }
    return held(folder, true);
}

} // namespace varn
