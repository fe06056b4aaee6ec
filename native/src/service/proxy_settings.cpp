#include "service/proxy_settings.h"

#include <initializer_list>

namespace varn {

namespace {

std::string first_set(const ProxyVariables& variables, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) {
        const auto found = variables.find(name);
        if (found != variables.end() && !found->second.empty()) {
            return found->second;
        }
    }
    return {};
}

} // namespace

ProxySettings proxy_for_scheme(const ProxyVariables& variables, std::string_view scheme) {
    // libcurl's own lookup skips upper-case HTTP_PROXY (a CGI safeguard); the hub is no CGI program
    // and honours both spellings, so the choice is made here and handed to libcurl explicitly.
    ProxySettings settings;
    if (scheme == "https") {
        settings.proxy = first_set(variables, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    } else {
        settings.proxy = first_set(variables, {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
    }
    settings.no_proxy = first_set(variables, {"no_proxy", "NO_PROXY"});
    return settings;
}

} // namespace varn
