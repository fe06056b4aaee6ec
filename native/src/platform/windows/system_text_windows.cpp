#include "platform/system_text.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace varn {

namespace {

// The C runtime's numbering (std::generic_category) and the Windows code it stands for. The MSVC
// standard library reports file-system errors with Windows codes already; libstdc++ on Windows
// reports many of them as errno values, which are turned back here so every caller's text carries
// the Windows message and code.
constexpr std::array<std::pair<std::errc, DWORD>, 19> windows_code_of_errno{{
    {std::errc::permission_denied, ERROR_ACCESS_DENIED},
    {std::errc::operation_not_permitted, ERROR_ACCESS_DENIED},
    {std::errc::is_a_directory, ERROR_ACCESS_DENIED},
    {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
    {std::errc::file_exists, ERROR_ALREADY_EXISTS},
    {std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
    {std::errc::not_a_directory, ERROR_DIRECTORY},
    {std::errc::no_space_on_device, ERROR_DISK_FULL},
    {std::errc::read_only_file_system, ERROR_WRITE_PROTECT},
    {std::errc::invalid_argument, ERROR_INVALID_PARAMETER},
    {std::errc::filename_too_long, ERROR_FILENAME_EXCED_RANGE},
    {std::errc::too_many_files_open, ERROR_TOO_MANY_OPEN_FILES},
    {std::errc::not_enough_memory, ERROR_NOT_ENOUGH_MEMORY},
    {std::errc::cross_device_link, ERROR_NOT_SAME_DEVICE},
    {std::errc::bad_file_descriptor, ERROR_INVALID_HANDLE},
    {std::errc::device_or_resource_busy, ERROR_BUSY},
    {std::errc::io_error, ERROR_IO_DEVICE},
    {std::errc::too_many_symbolic_link_levels, ERROR_CANT_RESOLVE_FILENAME},
    {std::errc::file_too_large, ERROR_FILE_TOO_LARGE},
}};

std::optional<DWORD> windows_code(const std::error_code& error) {
    if (error.category() == std::system_category()) {
        return static_cast<DWORD>(error.value());
    }
    if (error.category() == std::generic_category()) {
        for (const auto& [errc, code] : windows_code_of_errno) {
            if (static_cast<int>(errc) == error.value()) {
                return code;
            }
        }
    }
    return std::nullopt;
}

struct LocalFreeDeleter {
    void operator()(wchar_t* text) const { LocalFree(text); }
};

// The system's message for `code`, with the line break that ends it removed and the full stop
// kept, or nothing when the system has no message for it.
std::optional<std::string> system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owner(buffer);
    if (length == 0 || buffer == nullptr) {
        return std::nullopt;
    }
    std::wstring_view message(buffer, length);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
        message.remove_suffix(1);
    }
    if (message.empty()) {
        return std::nullopt;
    }
    return wide_to_utf8_lossy(message);
}

} // namespace

std::string io_error_text(const std::error_code& error) {
    if (const auto code = windows_code(error)) {
        const std::string number = std::to_string(*code);
        return system_message(*code).value_or("Unknown error") + " (os error " + number + ")";
    }
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::string path_to_text(const std::filesystem::path& path) {
    return wide_to_utf8_lossy(path.native());
}

} // namespace varn
