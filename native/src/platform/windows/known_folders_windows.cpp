#include "platform/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace varn {

namespace {

// The current user's folder `id`, with default flags; nothing when the shell cannot name it.
std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
    PWSTR text = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &text);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && text != nullptr) {
        folder = std::filesystem::path(text);
    }
    // The caller owns the string whether or not the lookup succeeded.
    CoTaskMemFree(text);
    return folder;
}

} // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
    return known_folder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> roaming_app_data_folder() {
    return known_folder(FOLDERID_RoamingAppData);
}

} // namespace varn
