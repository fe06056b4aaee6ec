#pragma once

namespace varn {

/// Runs `varn-hub-cli` with the process's arguments and returns its exit status: 0 with the
/// command's JSON result on standard output, 1 with its error text on standard error.
int run_cli(int argc, char** argv);

} // namespace varn
