#include "platform/environment.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

namespace varn {

std::optional<std::string> environment_variable(std::string_view name) {
    const std::wstring wide_name = utf8_to_wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return std::nullopt;
        }
        if (length < value.size()) {
            value.resize(length);
            return wide_to_utf8(value);
        }
        value.resize(length); // too small: `length` counts the terminator
    }
}

} // namespace varn
