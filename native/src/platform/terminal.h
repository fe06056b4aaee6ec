#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// Shows `prompt` on standard error and reads one line from standard input without showing what is
/// typed when the input is a terminal (for a password); from a pipe or a file it is an ordinary
/// read. The line end is not part of the result; nothing at the end of the input.
std::optional<std::string> read_hidden_line(std::string_view prompt);

/// Whether standard error is a terminal (a console on Windows), where a line may be redrawn in
/// place; false for a pipe, a file or the null device.
bool standard_error_is_terminal();

/// How many columns the terminal of standard error shows; nothing when it is no terminal or will
/// not say.
std::optional<std::size_t> standard_error_columns();

} // namespace varn
