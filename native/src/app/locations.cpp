#include "app/app_paths.h"

#include "base/identity.h"
#include "base/utf8.h"
#include "platform/known_folders.h"
#include "base/system_text.h"

#include <cstdlib>

namespace varn {

namespace {

std::filesystem::path or_current_dir(std::optional<std::filesystem::path> folder) {
    return folder.value_or(std::filesystem::path("."));
}

} // namespace

std::filesystem::path AppPaths::vst3_dir() {
    return or_current_dir(local_app_data_folder()) / "Programs" / "Common" / "VST3";
}

std::filesystem::path AppPaths::data_dir() {
    return or_current_dir(roaming_app_data_folder()) / std::string(identity::product_name);
}

std::filesystem::path AppPaths::installed_path() {
    return data_dir() / "installed.json";
}

std::string AppPaths::api_base() {
    const char* value = std::getenv("OMBREL_HUB_API_BASE");
    if (value != nullptr && is_valid_utf8(value)) {
        return value;
    }
    return std::string(identity::default_api_base);
}

std::string AppPaths::api_url(std::string_view endpoint) {
    std::string base = api_base();
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/api/hub/" + std::string(endpoint);
}

Json AppPaths::paths_info() {
    Json info = Json::object();
    info["api_base"] = api_base();
    info["data_dir"] = path_to_text(data_dir());
    info["vst3_dir"] = path_to_text(vst3_dir());
    return info;
}

} // namespace varn
