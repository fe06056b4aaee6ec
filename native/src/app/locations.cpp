#include "app/locations.h"

#include "base/identity.h"
#include "base/system_text.h"
#include "base/utf8.h"
#include "platform/known_folders.h"

#include <cstdlib>

namespace varn {

namespace {

std::filesystem::path or_current_dir(std::optional<std::filesystem::path> folder) {
    return folder.value_or(std::filesystem::path("."));
}

std::string api_base() {
    const char* value = std::getenv("OMBREL_HUB_API_BASE");
    if (value != nullptr && is_valid_utf8(value)) {
        return value;
    }
    return std::string(identity::default_api_base);
}

} // namespace

Locations read_locations() {
    return Locations{
        api_base(),
        or_current_dir(roaming_app_data_folder()) / std::string(identity::product_name),
        or_current_dir(local_app_data_folder()) / "Programs" / "Common" / "VST3",
    };
}

ProxyVariables read_proxy_variables() {
    ProxyVariables variables;
    for (const std::string_view name : proxy_variable_names) {
        const char* value = std::getenv(std::string(name).c_str());
        if (value != nullptr && *value != '\0') {
            variables.emplace(name, value);
        }
    }
    return variables;
}

Json paths_info(const Locations& locations) {
    Json info = Json::object();
    info["api_base"] = locations.api_base;
    info["data_dir"] = path_to_text(locations.data_dir);
    info["vst3_dir"] = path_to_text(locations.vst3_dir);
    return info;
}

} // namespace varn
