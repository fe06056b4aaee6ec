#pragma once

#include <expected>
#include <iosfwd>
#include <string>

namespace varn::server {

enum class PasswordSource { Terminal, Stream };

/// Reads a new account password. From the terminal it asks twice on `prompt` with echo off; from
/// a stream (a pipe or file on standard input) it takes the first line. Passwords never come from
/// the command line, where other users could read them in the process list.
[[nodiscard]] std::expected<std::string, std::string>
read_new_password(std::istream& in, PasswordSource source, std::ostream& prompt);

} // namespace varn::server
