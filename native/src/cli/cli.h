#pragma once

namespace varn {

/// Runs `varn-hub-cli` with the process's arguments and returns its exit status. The verbs
/// sign-in, sign-out, list, install SLUG..., update --all | SLUG..., remove SLUG..., rollback SLUG,
/// verify [SLUG...] and check-update print a short answer
/// for people, or JSON only after --json; invoke COMMAND [JSON-ARGS] prints the command's JSON
/// result. Every verb runs the page's commands through the same bridge. Status 0 on success; 1 with
/// the command's error text (or the verb's usage) on standard error, or an error line with --json;
/// 2 for an unknown verb or option; 130 when Ctrl-C stopped an install. update --all and verify
/// also give 1 when any plug-in failed or differs from its record.
int run_cli(int argc, char** argv);

} // namespace varn
