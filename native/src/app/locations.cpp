#include "app/locations.h"

#include "base/identity.h"
#include "platform/environment.h"
#include "platform/known_folders.h"
#include "platform/system_text.h"

namespace varn {

namespace {

std::filesystem::path or_current_dir(std::optional<std::filesystem::path> folder) {
    return folder.value_or(std::filesystem::path("."));
}

std::string api_base() {
    return environment_variable("OMBREL_HUB_API_BASE").value_or(std::string(identity::default_api_base));
}

} // namespace

Locations read_locations() {
    return Locations{
        api_base(),
        or_current_dir(roaming_app_data_folder()) / std::string(identity::product_name),
        or_current_dir(local_app_data_folder()) / "Programs" / "Common" / "VST3",
        or_current_dir(local_app_data_folder()) / std::string(identity::product_name),
    };
}

ProxyVariables read_proxy_variables() {
    ProxyVariables variables;
    for (const std::string_view name : proxy_variable_names) {
        auto value = environment_variable(name);
        if (value && !value->empty()) {
            variables.emplace(name, std::move(*value));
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
