#include "cli/cli.h"

#include "cli/cli_args.h"
#include "cli/cli_output.h"
#include "cli/cli_verbs.h"
#include "platform/terminal.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace varn {

int run_cli(int argc, char** argv) {
    const CliRequest request = parse_cli_args({argv + std::min(argc, 1), argv + argc});
    if (const auto reply = reply_without_commands(request)) {
        std::cout << reply->out << std::flush;
        std::cerr << reply->err << std::flush;
        return reply->status;
    }
    // The progress line is for a person watching a terminal; a pipe or a file gets the result alone.
    CliOutput output(request.json ? OutputMode::Json : OutputMode::Text,
                     standard_error_is_terminal() ? ProgressDrawing::OnTerminal : ProgressDrawing::Off,
                     std::cout, std::cerr);
    return run_verb(*request.verb, request.operands, output);
}

} // namespace varn
