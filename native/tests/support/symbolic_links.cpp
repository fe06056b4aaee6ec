#include "support/symbolic_links.h"

#include "support/temp_folder.h"

#include <filesystem>

namespace varn::test {

bool symbolic_links_can_be_made() {
    static const bool possible = [] {
        TempFolder folder;
        std::error_code error;
        std::filesystem::create_directory(folder.path() / "target", error);
        std::filesystem::create_directory_symlink(folder.path() / "target", folder.path() / "link", error);
        return !error;
    }();
    return possible;
}

} // namespace varn::test
