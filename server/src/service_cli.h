#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace varn::server {

/// The streams a command talks to; the password is read from `in`, from the terminal with echo
/// off when `in_is_terminal`.
struct CliStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool in_is_terminal = false;
};

/// Runs `varn-hub-service SUBCOMMAND ...` (`args` without the program name) and returns the exit
/// status: 0 on success, 1 when the command failed, 2 for a usage error. Errors go to `err`.
int run_service_cli(std::span<const std::string> args, const CliStreams& streams);

} // namespace varn::server
