#pragma once

#include "plugins/registry.h"
#include "service/command_context.h"

#include <set>
#include <string>

namespace varn {

/// The slugs of `registry` whose install record is pinned: the plug-ins that Update all passes by.
[[nodiscard]] std::set<std::string> pinned_slugs(const Locations& locations,
                                                 const InstalledRegistry& registry);

} // namespace varn
