#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// The value of environment variable `name` as UTF-8, read afresh; nothing when it is unset or
/// its value is not valid Unicode (invalid UTF-8 bytes on Linux, an unpaired surrogate on Windows,
/// where the value is read as UTF-16 and converted once, never through the ANSI code page).
std::optional<std::string> environment_variable(std::string_view name);

} // namespace varn
