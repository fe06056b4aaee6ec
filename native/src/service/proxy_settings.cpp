#include "service/proxy_env.h"

#include <cstdlib>
#include <initializer_list>

namespace varn {

namespace {

std::string first_set(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

} // namespace

ProxySettings proxy_for_scheme(std::string_view scheme) {
    // libcurl's own lookup skips upper-case HTTP_PROXY (a CGI safeguard); the hub is no CGI program
    // and honours both spellings, so the choice is made here and handed to libcurl explicitly.
    ProxySettings settings;
    if (scheme == "https") {
        settings.proxy = first_set({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    } else {
        settings.proxy = first_set({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
    }
    settings.no_proxy = first_set({"no_proxy", "NO_PROXY"});
    return settings;
}

} // namespace varn
