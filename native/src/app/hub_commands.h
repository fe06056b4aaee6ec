#pragma once

#include "app/command_bridge.h"

#include <vector>

namespace varn {

/// The complete command table of the page's bridge: each command with its arguments in order,
/// how it runs, and the body that answers it. Each table keeps its own list of running installs,
/// which its `cancel_install` reaches.
std::vector<CommandSpec> hub_commands();

} // namespace varn
