#pragma once

#include "cli/cli_args.h"
#include "cli/cli_output.h"

#include <string>
#include <vector>

namespace varn {

/// Runs `verb` with the operands that parse_cli_args accepted for it, answering through `output`;
/// returns the exit status.
int run_verb(CliVerb verb, const std::vector<std::string>& operands, CliOutput& output);

} // namespace varn
