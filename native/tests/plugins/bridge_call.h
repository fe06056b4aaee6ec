#pragma once

#include "app/command_bridge.h"

#include <string>

namespace varn::test {

/// Calls `command` through the bridge with the page's command table, as the page does, with the
/// arguments as JSON text, and waits for its answer (a failure when it does not come in time).
CommandOutcome call_command(const CommandContext& context, const std::string& command,
                            const std::string& args_json = "{}");

} // namespace varn::test
