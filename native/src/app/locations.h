#pragma once

#include "base/json.h"
#include "service/command_context.h"

namespace varn {

/// Where things are, as the system says at this moment: nothing is cached and nothing is created
/// on disk. The VST3 folder is local application data, then "Programs", "Common", "VST3"; the
/// local data folder is local application data, then "VARN Hub"; the data folder is roaming
/// application data, then "VARN Hub" ("." stands in for a known folder
/// that cannot be found); the service base is OMBREL_HUB_API_BASE when it is set and valid Unicode,
/// exactly as set, else the built-in origin.
Locations read_locations();

/// The proxy variables of the process environment as they are at this moment.
ProxyVariables read_proxy_variables();

/// The answer of the `paths_info` command: api_base, data_dir, vst3_dir in that order.
Json paths_info(const Locations& locations);

} // namespace varn
