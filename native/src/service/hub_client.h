#pragma once

#include "base/json.h"
#include "service/byte_buffer.h"
#include "service/hub_failure.h"
#include "service/proxy_settings.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn {

enum class HttpMethod { Get, Post };

/// What the head of a success response says about its body.
struct BodyHead {
    /// 200 for the whole body, 206 for a part of it (see `range_start`).
    long status = 200;
    /// The Content-Length, if any: of the part alone in a 206.
    std::optional<std::uint64_t> length;
    /// Where the part starts in the whole body, by the first byte that Content-Range names; none
    /// when the head gave no Content-Range that reads as one.
    std::optional<std::uint64_t> range_start = {};
    /// The validators a later request for the rest of the body would name (If-Range); empty when
    /// the response gave none.
    std::string etag = {};
    std::string last_modified = {};
};

/// Who keeps the body of a success response.
enum class BodyKeeper {
    /// The response holds it, whole, in memory.
    Response,
    /// Only the observer sees it (it writes it to a file, say); the response's body stays empty.
    Observer,
};

/// Watches the body of the final success response as it arrives (to hash and show a download on
/// the way, say). Redirects and failure responses are not shown to it. Every member may be empty.
struct BodyObserver {
    /// Called once the success response's head is in.
    std::function<void(const BodyHead& head)> on_head;
    /// Sees each piece of the body.
    std::function<void(std::span<const std::uint8_t>)> on_bytes;
    /// Asked after each piece and, while nothing arrives, about once a second; answering true
    /// ends the exchange as a broken connection would.
    std::function<bool()> stop_requested;
    BodyKeeper keeper = BodyKeeper::Response;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

/// Asks for the body from byte `from` on (Range: bytes=FROM-), only while it is still the one the
/// validator `if_range` names (If-Range, left out when empty). A service that cannot, or whose
/// body has changed since, answers the whole body (200) instead.
struct RangeRequest {
    std::uint64_t from = 0;
    std::string if_range;
};

/// One request to an endpoint under "/api/hub/" of the service base.
struct HubRequest {
    HttpMethod method = HttpMethod::Get;
    std::string endpoint;             ///< "login", "logout", "catalog", "download" or "update"
    QueryPairs query;                 ///< form-encoded in this order
    std::optional<std::string> token; ///< sent as a bearer credential, never logged
    std::optional<Json> body;         ///< sent as compact JSON, members in their order
    /// Sent again to every redirect target, so that a followed download still gets its rest only.
    std::optional<RangeRequest> range = std::nullopt;
};

/// A response whose head arrived.
struct HubResponse {
    long status = 0;
    ByteBuffer body;
    /// False when the connection broke while the body was arriving.
    bool body_complete = true;
    /// True when the body broke off because nothing arrived for the stall limit.
    bool stalled = false;
};

/// How long the client waits. There is no limit on a whole exchange, so a large download may take
/// as long as it needs while bytes keep arriving.
struct HubClientLimits {
    /// Name resolution, connecting and the TLS handshake together.
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    /// A transfer in which no byte arrives for this long fails.
    std::chrono::milliseconds stall{std::chrono::seconds(120)};
};

/// Which service the client talks to, and how.
struct HubEndpoint {
    /// The service's base URL as configured; requests go to it without trailing "/", then
    /// "/api/hub/", then the endpoint.
    std::string base_url;
    /// The root set that https peers are verified against; the system's store is never read.
    /// Production passes the built-in set, tests their own CA.
    std::string ca_roots_pem;
    /// The proxy variables each exchange picks its proxy from, by the scheme of its URL.
    ProxyVariables proxies;
};

/// The one request path to the hub service. Each command makes its own client; nothing (no
/// connection, no cookie) outlives it.
class HubClient {
  public:
    explicit HubClient(HubEndpoint endpoint, HubClientLimits limits = {});

    /// Sends the request and reads the response; `observer`, when given, sees the body of a
    /// success response as it arrives. A failure is the transport's: "builder error[ for url
    /// (URL)]" (InvalidRequest), "error sending request for url (URL)" (Unreachable), "error
    /// following redirect for url (URL)" or, when there is no memory for the body, "error
    /// receiving response for url (URL): there is not enough memory to hold it" (BadAnswer).
    [[nodiscard]] std::expected<HubResponse, HubFailure> send(const HubRequest& request,
                                                              const BodyObserver& observer = {}) const;

  private:
    HubEndpoint m_endpoint;
    HubClientLimits m_limits;
};

/// Whether a status is a success (200 to 299).
bool is_success_status(long status);

/// Whether a request header can carry `value`: no control character but the horizontal tab.
[[nodiscard]] bool fits_header_value(std::string_view value);

/// The error text for a response with a failure status: the string member "error" of a JSON
/// object body, else "Request failed (CODE PHRASE)".
std::string error_text(const HubResponse& response);

inline constexpr const char* decoding_error_text = "error decoding response body";

/// Nothing for a success response whose body arrived whole; else `error_text` for a failure
/// status (Unauthorized for 401, else Refused), or the decoding text when the body broke off
/// (TimedOut when it went silent, else BadAnswer).
[[nodiscard]] std::expected<void, HubFailure> check_success(const HubResponse& response);

/// The body of a success response, moved out of it; the failures of `check_success`.
[[nodiscard]] std::expected<ByteBuffer, HubFailure> success_body(HubResponse&& response);

/// The body of a success response as one strict JSON document; the failures of `check_success`,
/// and the decoding text (BadAnswer) when the body is not one JSON document.
[[nodiscard]] std::expected<Json, HubFailure> success_json(const HubResponse& response);

/// The body of a success response decoded strictly as a record by `decode`; any failure of the
/// decoding is "error decoding response body" (BadAnswer).
template <typename Record>
[[nodiscard]] std::expected<Record, HubFailure>
decode_success(const HubResponse& response,
               const std::function<std::expected<Record, std::string>(const Json&)>& decode);

template <typename Record>
std::expected<Record, HubFailure>
decode_success(const HubResponse& response,
               const std::function<std::expected<Record, std::string>(const Json&)>& decode) {
    auto json = success_json(response);
    if (!json) {
        return std::unexpected(std::move(json.error()));
    }
    auto record = decode(*json);
    if (!record) {
        return std::unexpected(HubFailure{HubFailureKind::BadAnswer, decoding_error_text});
    }
    return std::move(*record);
}

} // namespace varn
