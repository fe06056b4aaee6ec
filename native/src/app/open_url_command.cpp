#include "app/open_url_command.h"

#include "platform/open_url.h"

namespace varn {

std::expected<void, std::string> open_url(const std::string& url) {
    if (!url.starts_with("https://")) {
        return std::unexpected(only_https_text);
    }
    return system_open_url(url);
}

} // namespace varn
