/*
 * Hands the arguments, without the program name, to the command-line runner and returns its result
 * as exit code.
 */
#include "service_cli.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const varn::server::CliStreams streams{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1};
    return varn::server::run_service_cli(args, streams);
}
