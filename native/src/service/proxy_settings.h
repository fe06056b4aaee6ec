#pragma once

#include <string>
#include <string_view>

namespace varn {

/// The proxy for one request, from the conventional environment variables, read afresh each time.
struct ProxySettings {
    /// The proxy URL, or empty for a direct connection.
    std::string proxy;
    /// Hosts reached directly even when a proxy is set (NO_PROXY's comma-separated list).
    std::string no_proxy;
};

/// For "http": http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY; for "https": https_proxy, HTTPS_PROXY,
/// all_proxy, ALL_PROXY; the first one set and not empty wins. no_proxy or NO_PROXY likewise.
ProxySettings proxy_for_scheme(std::string_view scheme);

} // namespace varn
