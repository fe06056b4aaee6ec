/*
 * Takes one password from a terminal or a stream and applies the rules for accepting it. Both
 * routes end in the same line reader; the terminal route adds a prompt and an echo guard around
 * it, then runs it a second time to compare. The length check sits between the two prompts, so a
 * short password is refused before the user has to repeat it.
 */
#include "password_input.h"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>

namespace varn::server {

namespace {

constexpr std::size_t min_password_chars = 8;

/// Turns terminal echo off for its lifetime.
class EchoOff {
  public:
    EchoOff() {
        // When standard input is no terminal, tcgetattr fails and the guard then changes and
        // restores nothing.
        m_active = tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards unread typed input, so keys pressed before the switch don't
            // slip into the password.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff() {
        if (m_active) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios m_saved{};
    bool m_active = false;
};

std::expected<std::string, std::string> read_line(std::istream& in) {
    std::string line;
    // An empty line still succeeds; this fails when the input ends before any character.
    if (!std::getline(in, line)) {
        return std::unexpected("No password was given on standard input.");
    }
    // getline removes only '\n', so "secret12\r\n" would otherwise keep its '\r'.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::expected<std::string, std::string> ask_hidden(std::istream& in, std::ostream& prompt,
                                                   const char* question) {
    prompt << question << std::flush;
    EchoOff quiet;
    auto line = read_line(in);
    // The user's Enter is not echoed, so the line break is written here.
    prompt << '\n';
    return line;
}

} // namespace

std::expected<std::string, std::string> read_new_password(std::istream& in, PasswordSource source,
                                                          std::ostream& prompt) {
    auto password = source == PasswordSource::Terminal ? ask_hidden(in, prompt, "Password: ") : read_line(in);
    if (!password) {
        return password;
    }
    if (password->size() < min_password_chars) {
        return std::unexpected("The password needs at least 8 characters.");
    }
    if (source == PasswordSource::Terminal) {
        auto again = ask_hidden(in, prompt, "Repeat the password: ");
        if (!again || *again != *password) {
            return std::unexpected("The two passwords differ.");
        }
    }
    return password;
}

} // namespace varn::server
