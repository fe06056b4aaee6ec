// The command-line entry: the same commands as the page, for scripts, tests and benchmarks.
//
//   varn-hub-cli sign-in | sign-out | list | install SLUG | remove SLUG | check-update
//   varn-hub-cli invoke COMMAND [JSON-ARGS]

#include "app/cli.h"

int main(int argc, char** argv) {
    return varn::run_cli(argc, argv);
}
