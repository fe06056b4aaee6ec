#pragma once

#include "app/command_bridge.h"

#include <vector>

namespace varn {

/// The complete command table of the page's bridge: nine commands, each with its arguments in
/// order, how it runs, and the body that answers it.
std::vector<CommandSpec> hub_commands();

} // namespace varn
