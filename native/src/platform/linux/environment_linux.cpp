#include "platform/environment.h"

#include "base/utf8.h"

#include <cstdlib>

namespace varn {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace varn
