#pragma once

#include "app/command_context.h"

namespace varn {

/// The context the shipped program runs its commands with: the platform's credential store and
/// the built-in root certificates.
CommandContext production_context();

} // namespace varn
