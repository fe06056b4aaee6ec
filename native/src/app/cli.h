#pragma once

namespace varn {

/// Runs `varn-hub-cli` with the process's arguments and returns its exit status. The verbs
/// sign-in, sign-out, list, install SLUG, remove SLUG and check-update print a short answer for
/// people; invoke COMMAND [JSON-ARGS] prints the command's JSON result. Every verb runs the page's
/// commands through the same bridge. Status 0 on success; 1 with the command's error text (or the
/// usage) on standard error.
int run_cli(int argc, char** argv);

} // namespace varn
