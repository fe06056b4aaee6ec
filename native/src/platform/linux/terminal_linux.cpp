#include "platform/terminal.h"

#include <iostream>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace varn {

std::optional<std::string> read_hidden_line(std::string_view prompt) {
    termios original{};
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &original) == 0;
    if (terminal) {
        termios hidden = original;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL; // the line feed still shows, so the next output starts on a new line
        // TCSANOW, not TCSAFLUSH: a line typed ahead is read, not thrown away.
        ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    // Shown only once echo is off, so nothing typed after it appears.
    std::cerr << prompt << std::flush;
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &original);
    }
    if (!read)
        return std::nullopt;
    return line;
}

bool standard_error_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

std::optional<std::size_t> standard_error_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return size.ws_col;
}

} // namespace varn
