#pragma once

#include "service/command_context.h"

namespace varn {

/// The context the shipped program runs a command with: the platform's credential store, the
/// built-in root certificates, and the locations and proxies as the system says at this moment.
CommandContext production_context();

} // namespace varn
