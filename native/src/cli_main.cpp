// The command-line entry: the same commands as the page, for scripts, tests and benchmarks.
//
//   varn-hub-cli sign-in | sign-out | list | install SLUG | remove SLUG | check-update
//   varn-hub-cli invoke COMMAND [JSON-ARGS]

#include "app/cli.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int status = varn::run_cli(argc, argv);
    // Leave at once, like the GUI: a command's task thread may still be unwinding.
    std::fflush(nullptr);
    std::_Exit(status);
}
