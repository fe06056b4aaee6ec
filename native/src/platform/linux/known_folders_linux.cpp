#include "platform/known_folders.h"

#include <cstdlib>

// The XDG folders stand in for the Windows known folders: local application data is the data
// home, roaming application data the config home. So the Linux build mirrors the Windows layout
// and never drops Windows plug-ins into ~/.vst3.

namespace varn {

namespace {

std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback_below_home) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        return std::filesystem::path(value);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / fallback_below_home;
}

} // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> roaming_app_data_folder() {
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

} // namespace varn
