// The command-line entry: the same commands as the page, for scripts, tests and benchmarks.
//
//   varn-hub-cli [--json] sign-in | sign-out | list | install SLUG... | remove SLUG... | check-update
//   varn-hub-cli [--json] invoke COMMAND [JSON-ARGS]
//   varn-hub-cli help [VERB] | --help | --version

#include "cli/cli.h"

int main(int argc, char** argv) {
    return varn::run_cli(argc, argv);
}
