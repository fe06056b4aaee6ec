#include "platform/atomic_file.h"

#include "base/system_text.h"

#include <algorithm>
#include <atomic>
#include <windows.h>

namespace varn {

namespace {

std::string last_error_text() {
    return io_error_text(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    std::wstring name = L"." + path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) +
                        L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp";
    return path.parent_path() / name;
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = temporary_beside(path);
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error_text());
    std::string failure;
    if (!write_all(file, bytes) || !::FlushFileBuffers(file))
        failure = last_error_text();
    if (!::CloseHandle(file) && failure.empty())
        failure = last_error_text();
    if (failure.empty() &&
        !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = last_error_text();
    }
    if (!failure.empty()) {
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(std::move(failure));
    }
    return {};
}

} // namespace varn
