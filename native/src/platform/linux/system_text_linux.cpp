#include "platform/system_text.h"

#include "base/utf8.h"

#include <cstring>

namespace varn {

std::string io_error_text(const std::error_code& error) {
    // Error codes from the standard library and from errno share one numbering here.
    return std::string(std::strerror(error.value())) + " (os error " + std::to_string(error.value()) + ")";
}

std::string path_to_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

} // namespace varn
