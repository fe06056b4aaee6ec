#include "support/scoped_env.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <cstdlib>

namespace varn::test {

// The C runtime's copy of the environment goes first (it deletes a variable set to ""), then the
// process's own, which the program reads and child processes inherit, gets the exact UTF-16 text.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    ::_putenv_s(name.c_str(), "");
    SetEnvironmentVariableW(utf8_to_wide(name).c_str(), value ? utf8_to_wide(*value).c_str() : nullptr);
}

} // namespace varn::test
