#pragma once

#include "base/json.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace varn {

/// Where the application keeps and puts things, and which service it talks to. Every call reads
/// the system and the environment afresh; nothing is cached and nothing is created on disk.
struct AppPaths {
    /// Local application data, then "Programs", "Common", "VST3" ("." stands in when the folder
    /// lookup fails).
    static std::filesystem::path vst3_dir();
    /// Roaming application data, then "VARN Hub".
    static std::filesystem::path data_dir();
    /// The data folder, then "installed.json".
    static std::filesystem::path installed_path();
    /// OMBREL_HUB_API_BASE when it is set and valid UTF-8, exactly as set; else the built-in origin.
    static std::string api_base();
    /// The base without trailing "/", then "/api/hub/", then `endpoint` unchanged.
    static std::string api_url(std::string_view endpoint);
    /// The answer of the `paths_info` command: api_base, data_dir, vst3_dir in that order.
    static Json paths_info();
};

} // namespace varn
