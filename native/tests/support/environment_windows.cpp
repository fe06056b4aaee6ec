#include "support/scoped_env.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace varn::test {

namespace {

std::wstring wide(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

} // namespace

// The C runtime's copy of the environment goes first (it deletes a variable set to ""), then the
// process's own, which the program reads and child processes inherit, gets the exact UTF-16 text.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    ::_putenv_s(name.c_str(), "");
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

} // namespace varn::test
