#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace varn {

/// The conventional proxy variables in both spellings, as the process environment had them when a
/// command started: name to value, with unset and empty ones left out.
using ProxyVariables = std::map<std::string, std::string, std::less<>>;

/// The names of every variable that `ProxyVariables` may hold.
inline constexpr std::array<std::string_view, 8> proxy_variable_names = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
    "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY",
};

/// The proxy for one request.
struct ProxySettings {
    /// The proxy URL, or empty for a direct connection.
    std::string proxy;
    /// Hosts reached directly even when a proxy is set (NO_PROXY's comma-separated list).
    std::string no_proxy;
};

/// For "http": http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY; for "https": https_proxy, HTTPS_PROXY,
/// all_proxy, ALL_PROXY; the first one set wins. no_proxy or NO_PROXY likewise.
ProxySettings proxy_for_scheme(const ProxyVariables& variables, std::string_view scheme);

} // namespace varn
