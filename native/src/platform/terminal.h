#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// Shows `prompt` on standard error and reads one line from standard input without showing what is
/// typed when the input is a terminal (for a password); from a pipe or a file it is an ordinary
/// read. The line end is not part of the result; nothing at the end of the input.
std::optional<std::string> read_hidden_line(std::string_view prompt);

} // namespace varn
