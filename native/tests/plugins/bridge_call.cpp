#include "bridge_call.h"

#include "app/hub_commands.h"
#include "base/strict_json.h"

#include <chrono>
#include <future>

namespace varn::test {

CommandOutcome call_command(const CommandContext& context, const std::string& command,
                            const std::string& args_json) {
    auto args = parse_strict_json(args_json);
    if (!args)
        return std::unexpected("test arguments are not JSON: " + args.error());
    TaskRunner runner;
    CommandBridge bridge(context, hub_commands(), runner);
    auto answered = std::make_shared<std::promise<CommandOutcome>>();
    auto answer = answered->get_future();
    if (!bridge.dispatch(command, std::move(*args),
                         [answered](CommandOutcome outcome) { answered->set_value(std::move(outcome)); })) {
        return std::unexpected("not a command: " + command);
    }
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        return std::unexpected("no answer from " + command);
    }
    return answer.get();
}

} // namespace varn::test
