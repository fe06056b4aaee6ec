/*
 * Compares the local and roaming application data lookups with the paths the shell gives for the
 * matching CSIDL values. One loop runs the same checks on both, and a last check makes sure they
 * are not the same folder.
 */
#include "check.h"
#include "platform/known_folders.h"

#include <windows.h>

#include <shlobj.h>

#include <vector>

namespace varn {
namespace {

// The same folder through the older CSIDL interface, to compare against.
std::wstring csidl_folder(int csidl) {
    // SHGetFolderPathW requires a buffer of at least MAX_PATH characters.
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
        // An empty result cannot equal an absolute path, so a failed shell call fails the
        // comparison.
        return {};
    }
    return buffer;
}

VARN_TEST(both_application_data_folders_are_the_users_shell_folders) {
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> (*lookup)();
        int csidl;
    };
    const std::vector<Case> cases{
        {"local application data", local_app_data_folder, CSIDL_LOCAL_APPDATA},
        {"roaming application data", roaming_app_data_folder, CSIDL_APPDATA},
    };
    for (const auto& c : cases) {
        const auto folder = c.lookup();
        if (!check.expect(folder.has_value(), std::string(c.what) + " is found")) {
            continue;
        }
        check.expect(folder->is_absolute(), std::string(c.what) + " is an absolute path");
        std::error_code error;
        check.expect(std::filesystem::is_directory(*folder, error), std::string(c.what) + " exists");
        // The comparison is exact, so a trailing backslash or different letter case would fail.
        check.expect_eq(folder->native(), csidl_folder(c.csidl), c.what);
    }
    check.expect(local_app_data_folder() != roaming_app_data_folder(), "the two folders differ");
}

} // namespace
} // namespace varn
