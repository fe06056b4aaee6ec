#include "app/cli.h"

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "app/production_context.h"
#include "app/strict_json.h"

#include <future>
#include <iostream>
#include <string>

namespace varn {

namespace {

constexpr const char* usage = "usage: varn-hub-cli invoke COMMAND [JSON-ARGS]";

int fail(const std::string& text) {
    std::cerr << text << "\n";
    return 1;
}

// Runs one command through the bridge and waits for its answer.
int invoke(const std::string& command, const std::string& args_text) {
    auto args = parse_strict_json(args_text);
    if (!args) {
        return fail("The arguments are not valid JSON: " + args.error());
    }
    if (!args->is_object()) {
        return fail("The arguments must be a JSON object.");
    }
    TaskRunner runner;
    CommandBridge bridge(production_context(), hub_commands(), runner);
    std::promise<CommandOutcome> answered;
    auto answer = answered.get_future();
    if (!bridge.dispatch(command, std::move(*args), [&answered](CommandOutcome outcome) {
            answered.set_value(std::move(outcome));
        })) {
        return fail(unknown_command_text(command));
    }
    const CommandOutcome outcome = answer.get();
    if (!outcome) {
        return fail(outcome.error());
    }
    std::cout << dump_compact(*outcome) << "\n";
    return 0;
}

} // namespace

int run_cli(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "invoke" || argc > 4) {
        return fail(usage);
    }
    return invoke(argv[2], argc == 4 ? argv[3] : "{}");
}

} // namespace varn
