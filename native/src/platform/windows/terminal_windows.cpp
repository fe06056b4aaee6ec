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

} // namespace varn
