#include "platform/atomic_file.h"

#include "platform/system_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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

// Another handle that denies delete sharing makes the rename fail with a sharing or access
// violation until it is closed; such holders (a reader, a scanner) are brief, so the rename is
// tried again for a bounded time. The last error stays for the caller.
bool move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        const bool held =
            error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!held || std::chrono::steady_clock::now() >= deadline) {
            ::SetLastError(error);
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace

std::optional<std::string> read_shared_file(const std::filesystem::path& path) {
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    if (!ok)
        return std::nullopt;
    return bytes;
}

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
    if (failure.empty() && !move_over(temporary, path)) {
        failure = last_error_text();
    }
    if (!failure.empty()) {
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(std::move(failure));
    }
    return {};
}

} // namespace varn
