#include "platform/terminal.h"

#include <iostream>
#include <windows.h>

namespace varn {

std::optional<std::string> read_hidden_line(std::string_view prompt) {
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD original = 0;
    const bool console = input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &original) != 0;
    if (console) {
        ::SetConsoleMode(input, original & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    }
    // Shown only once echo is off, so nothing typed after it appears.
    std::cerr << prompt << std::flush;
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (console) {
        ::SetConsoleMode(input, original);
        std::cerr << "\n"; // the typed line end was not shown either
    }
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool standard_error_is_terminal() {
    // A console answers GetConsoleMode; a pipe, a file and NUL do not (where _isatty would take
    // NUL, a character device, for a terminal).
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::optional<std::size_t> standard_error_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) == 0)
        return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(columns);
}

} // namespace varn
