#include "support/temp_folder.h"

#include <random>
#include <stdexcept>
#include <string>

namespace varn::test {

TempFolder::TempFolder() {
    // create_directory is true only for the caller that made the folder, so two tests never share
    // one, whatever the platform.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / ("varn-test-" + std::to_string(random()) + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a folder in " + base.string());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace varn::test
