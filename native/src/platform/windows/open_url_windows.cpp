#include "platform/open_url.h"

#include "platform/system_text.h"
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <shellapi.h>

namespace varn {

namespace {

// ShellExecuteW reports failure as a small number of its own; most are Windows error codes
// already, the rest are turned into the Windows code with the same meaning.
DWORD windows_code_of_shell_error(INT_PTR result) {
    switch (result) {
    case 0:
        return ERROR_OUTOFMEMORY;
    case SE_ERR_SHARE:
        return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
        return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
        return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
        return ERROR_DLL_NOT_FOUND;
    default:
        // SE_ERR_FNF, SE_ERR_PNF, SE_ERR_ACCESSDENIED, SE_ERR_OOM and ERROR_BAD_FORMAT.
        return static_cast<DWORD>(result);
    }
}

bool is_environment_variable(std::wstring_view name) {
    const std::wstring terminated(name);
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableW(terminated.c_str(), nullptr, 0) > 0 || GetLastError() == ERROR_SUCCESS;
}

// The shell expands %NAME% in its file argument when NAME is an environment variable (wine always
// does), which would put the user's environment into the URL. The two percent signs of each such
// pair are escaped as "%25", which a browser reads as the literal percent sign the URL had; the
// scan follows the expansion rule: a name runs to the next "%", and an unknown name leaves its
// closing "%" free to open the next one.
std::wstring shield_from_environment_expansion(std::wstring_view url) {
    std::wstring shielded;
    std::size_t copied = 0;
    for (std::size_t open = url.find(L'%'); open != std::wstring_view::npos;) {
        const std::size_t close = url.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            break;
        }
        if (close > open + 1 && is_environment_variable(url.substr(open + 1, close - open - 1))) {
            shielded.append(url.substr(copied, open - copied)).append(L"%25");
            shielded.append(url.substr(open + 1, close - open - 1)).append(L"%25");
            copied = close + 1;
            open = url.find(L'%', close + 1);
        } else {
            open = close;
        }
    }
    return shielded.append(url.substr(copied));
}

} // namespace

std::expected<void, std::string> system_open_url(const std::string& url) {
    const std::wstring file = shield_from_environment_expansion(utf8_to_wide(url));
    // The URL is the one file argument of the "open" verb: no parameters, no command interpreter,
    // so quotes, ampersands and spaces in it reach the scheme's handler as they are.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) {
        return {};
    }
    const DWORD code = windows_code_of_shell_error(result);
    return std::unexpected(io_error_text(std::error_code(static_cast<int>(code), std::system_category())));
}

} // namespace varn
