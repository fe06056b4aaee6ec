#pragma once

#include "service/byte_buffer.h"
#include "service/hub_client.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

/// One request as it goes on the wire (a redirect makes a new one).
struct Exchange {
    std::string method; ///< "GET" or "POST"
    std::string url;    ///< absolute http or https URL, query included
    std::optional<std::string> token;
    std::optional<std::string> body; ///< compact JSON
    /// Watches the body of a success response as it arrives; none when null.
    const BodyObserver* observer = nullptr;
    /// The part of the body asked for; the whole when empty.
    std::optional<RangeRequest> range = std::nullopt;
};

/// What came back for one exchange.
struct ExchangeOutcome {
    /// False when no final response head arrived (no connection, TLS failure, no answer).
    bool head_received = false;
    long status = 0;
    std::optional<std::string> location;
    ByteBuffer body;
    /// False when the connection broke, or went silent too long, while the body arrived.
    bool body_complete = false;
    /// True when there was no memory to hold the body.
    bool out_of_memory = false;
    /// True when the body went silent for the stall limit after the head arrived.
    bool stalled = false;
};

/// The libcurl handle of one `HubClient::send`: HTTP/1.1, TLS 1.2 or later verified against the
/// given roots only, no cookies, no redirects of its own (the client follows them), proxies as the
/// environment says for each exchange's scheme.
class HttpConnection {
  public:
    HttpConnection(std::string_view ca_roots_pem, const ProxyVariables& proxies,
                   const HubClientLimits& limits);

    /// Sends the exchange and reads the whole response.
    [[nodiscard]] ExchangeOutcome perform(const Exchange& exchange);

  private:
    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    std::unique_ptr<CURL, CurlDeleter> m_curl;
    const ProxyVariables& m_proxies; ///< the client's, which outlive this connection
    HubClientLimits m_limits;
};

} // namespace varn
