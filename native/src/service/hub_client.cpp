/*
 * Carries a request to the hub, follows redirects, and sorts the answer into success or a kind of
 * failure. `send` builds and checks the request, then runs one exchange per hop on a single
 * connection, with `follow` rewriting the exchange in between. It hands back failure statuses and
 * broken-off bodies as ordinary responses; judging them is left to `check_success`, on which
 * `success_body` and `success_json` build.
 */
#include "service/hub_client.h"

#include "base/strict_json.h"
#include "base/utf8.h"
#include "service/http_exchange.h"
#include "service/reason_phrase.h"
#include "service/request_url.h"

namespace varn {

namespace {

constexpr int max_redirects = 10;

std::string for_url(std::string_view kind, std::string_view url) {
    return std::string(kind) + " for url (" + std::string(url) + ")";
}

// Returning the bare `std::unexpected` lets the same helper serve functions whose success types
// differ.
std::unexpected<HubFailure> failure(HubFailureKind kind, std::string text) {
    return std::unexpected(HubFailure{kind, std::move(text)});
}

// The base without trailing "/", then "/api/hub/", then the endpoint unchanged.
std::string endpoint_url(std::string base, std::string_view endpoint) {
    // A base ending in "//" loses both slashes, so the joined path has exactly one before "api".
    // The empty check keeps a base made only of slashes from being popped too far.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/api/hub/" + std::string(endpoint);
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Turns `exchange` into the request for the redirect target `next`: 301 and 302 after a POST, and
// every 303, continue as a GET without the body; the bearer token does not travel to another
// origin. A range asked for goes along: the target serves the same body.
void follow(Exchange& exchange, long status, std::string next) {
    // A POST answered with 307 or 308 skips this branch and is sent again with its body.
    if (status == 303 || ((status == 301 || status == 302) && exchange.method == "POST")) {
        exchange.method = "GET";
        exchange.body.reset();
    }
    // Has to run before the URL is replaced, since `exchange.url` still names the origin being
    // left. A dropped token stays dropped for the remaining hops, even if one leads back to the
    // first origin.
    if (!same_origin(exchange.url, next)) {
        exchange.token.reset();
    }
    exchange.url = std::move(next);
}

} // namespace

HubClient::HubClient(HubEndpoint endpoint, HubClientLimits limits)
    : m_endpoint(std::move(endpoint)), m_limits(limits) {}

std::expected<HubResponse, HubFailure> HubClient::send(const HubRequest& request,
                                                       const BodyObserver& observer) const {
    auto url = request_url(endpoint_url(m_endpoint.base_url, request.endpoint), request.query);
    if (!url) {
        return failure(HubFailureKind::InvalidRequest, std::move(url.error()));
    }
    // Both strings become part of header lines, where a line break would end the header early, so
    // they are checked before anything is sent.
    if ((request.token && !fits_header_value(*request.token)) ||
        (request.range && !fits_header_value(request.range->if_range))) {
        return failure(HubFailureKind::InvalidRequest, "builder error");
    }
    // The exchange points at `observer` rather than copying it; the reference stays valid because
    // every hop finishes inside this call.
    Exchange exchange{request.method == HttpMethod::Post ? "POST" : "GET",
                      std::move(*url),
                      request.token,
                      request.body ? std::optional(dump_compact(*request.body)) : std::nullopt,
                      &observer,
                      request.range};
    // Shared by all hops, which lets libcurl reuse an open connection when a redirect stays on the
    // same host.
    HttpConnection connection(m_endpoint.ca_roots_pem, m_endpoint.proxies, m_limits);
    for (int redirects = 0;;) {
        ExchangeOutcome outcome = connection.perform(exchange);
        if (!outcome.head_received) {
            return failure(HubFailureKind::Unreachable, for_url("error sending request", exchange.url));
        }
        // Checked ahead of redirects and the normal return; otherwise the cut-off body would look
        // like a broken connection.
        if (outcome.out_of_memory) {
            return failure(HubFailureKind::BadAnswer, for_url("error receiving response", exchange.url) +
                                                          ": there is not enough memory to hold it");
        }
        // A redirect status without a Location, or with one that does not resolve, is returned as
        // the final response, and `check_success` then reports it as Refused.
        const auto next = is_followed_redirect(outcome.status) && outcome.location
                              ? resolve_location(exchange.url, *outcome.location)
                              : std::nullopt;
        if (!next) {
            return HubResponse{outcome.status, std::move(outcome.body), outcome.body_complete,
                               outcome.stalled};
        }
        // Counts before comparing, so ten redirects are followed and the eleventh fails.
        if (++redirects > max_redirects) {
            return failure(HubFailureKind::BadAnswer, for_url("error following redirect", exchange.url));
        }
        // The connection allows only http and https, so another scheme would otherwise fail inside
        // libcurl and be reported as Unreachable.
        const std::string scheme = url_scheme(*next);
        if (scheme != "http" && scheme != "https") {
            return failure(HubFailureKind::InvalidRequest, for_url("builder error", *next));
        }
        follow(exchange, outcome.status, *next);
    }
}

bool is_success_status(long status) {
    return status >= 200 && status <= 299;
}

// A header value cannot carry control characters other than horizontal tab, nor DEL.
bool fits_header_value(std::string_view value) {
    // Without the cast, bytes from 0x80 up would be negative where `char` is signed and be refused
    // as control characters; as it is, non-ASCII text passes.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string error_text(const HubResponse& response) {
    // A body that broke off reads as empty text; a service's "error" member may be repeated, and
    // then the later one is what it meant.
    const std::string text = response.body_complete ? utf8_lossy(response.body.text()) : std::string();
    const auto parsed = parse_strict_json(text, DuplicateMembers::LaterCounts);
    if (parsed && parsed->is_object()) {
        const auto error = parsed->find("error");
        // A missing or non-string "error" falls through to the generic text, as does a body that
        // is not a JSON object.
        if (error != parsed->end() && error->is_string()) {
            return error->get<std::string>();
        }
    }
    return "Request failed (" + std::to_string(response.status) + " " +
           std::string(reason_phrase(response.status)) + ")";
}

// Status is judged before completeness: a 500 whose body broke off is still Refused, whereas a 200
// cut short is TimedOut or BadAnswer. A stop requested by the observer during the body also ends
// as BadAnswer, because it leaves the body incomplete without marking it stalled.
std::expected<void, HubFailure> check_success(const HubResponse& response) {
    if (!is_success_status(response.status)) {
        return std::unexpected(
            HubFailure{response.status == 401 ? HubFailureKind::Unauthorized : HubFailureKind::Refused,
                       error_text(response), response.status});
    }
    if (!response.body_complete) {
        return failure(response.stalled ? HubFailureKind::TimedOut : HubFailureKind::BadAnswer,
                       decoding_error_text);
    }
    return {};
}

std::expected<ByteBuffer, HubFailure> success_body(HubResponse&& response) {
    auto success = check_success(response);
    if (!success) {
        return std::unexpected(std::move(success.error()));
    }
    // The body is moved only once the checks have passed, so a failed call leaves the response
    // intact.
    return std::move(response.body);
}

std::expected<Json, HubFailure> success_json(const HubResponse& response) {
    auto success = check_success(response);
    if (!success) {
        return std::unexpected(std::move(success.error()));
    }
    // The parser's own message is dropped in favour of the fixed text, so callers see the same
    // wording for malformed JSON and for a broken-off body.
    auto json = parse_strict_json(response.body.text());
    if (!json) {
        return failure(HubFailureKind::BadAnswer, decoding_error_text);
    }
    return std::move(*json);
}

} // namespace varn
