#pragma once

// A scriptable hub service for the test suites, on loopback, over plain HTTP or HTTPS with a test
// CA made when it starts. Typical use:
//
//     varn::test::TestHub hub;                       // or TestHub hub(TestHub::Transport::Https);
//     hub.on("catalog", 200, R"({"account":{"email":"a@b.c"},"plugins":[]})");
//     ... run a command with hub_context(store, hub) (support/test_context.h) ...
//     EXPECT_EQ(hub.requests_to("catalog").at(0).header("Authorization"), "Bearer t");
//
// Endpoints are the names under "/api/hub/" ("login", "catalog", ...). A request that nothing is
// scripted for answers 404 with a JSON "error" naming its path, so a test sees what it forgot.
// Answers go out as scripted, whatever Range a request carries.

#include "support/loopback_sockets.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varn::test {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

/// One request as the hub received it.
struct RecordedRequest {
    std::string method{};
    /// The request line's target: path and query ("/api/hub/catalog?platform=win"), or the whole
    /// URL when the hub was used as a proxy.
    std::string target{};
    /// The target without its query (and without scheme and authority for a proxy request).
    std::string path{};
    HeaderPairs headers{};
    std::string body{};

    /// The value of header `name` (any case), or nothing when it was not sent.
    std::optional<std::string> header(std::string_view name) const;
};

/// A scripted answer.
/// Every member has a default, so designated initializers may name only what matters:
/// `CannedResponse{.status = 302, .headers = {{"Location", "/next"}}}`.
struct CannedResponse {
    int status = 200;
    std::string body{};
    /// Further header lines, such as {"Location", "/elsewhere"}.
    HeaderPairs headers{};
    std::string content_type = "application/json";
    /// When set, the head announces this Content-Length but only `body` follows before the hub
    /// closes the connection: a body that breaks off midway.
    std::optional<std::size_t> announced_length{};
    /// With `announced_length`: called once `body` is sent, before the connection is dropped, so
    /// a test can hold a download midway for as long as it needs.
    std::function<void()> before_closing{};
};

using Responder = std::function<CannedResponse(const RecordedRequest&)>;

class TestHub {
  public:
    enum class Transport { Http, Https };

    /// Starts listening on 127.0.0.1 at a free port; with Https, behind a server certificate for
    /// `certificate_names` (a subjectAltName list) issued by a CA made for this hub alone.
    explicit TestHub(Transport transport = Transport::Http,
                     const char* certificate_names = "IP:127.0.0.1,DNS:localhost");
    /// Stops the server and waits for its threads.
    ~TestHub();
    TestHub(const TestHub&) = delete;
    TestHub& operator=(const TestHub&) = delete;

    /// "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", without a trailing "/".
    std::string base_url() const;
    /// The full URL of endpoint `endpoint`: base_url() + "/api/hub/" + endpoint.
    std::string endpoint_url(std::string_view endpoint) const;
    /// PEM of the CA that issued the server certificate (Https), empty for Http. Pass it as the
    /// CommandContext's `ca_roots_pem`.
    const std::string& ca_pem() const;

    /// Answers every request to the endpoint (any method, any query) with `status` and `body`.
    void on(std::string_view endpoint, int status, std::string body = {});
    void on(std::string_view endpoint, CannedResponse response);
    /// Answers requests to the endpoint with whatever `responder` makes of each one.
    void on(std::string_view endpoint, Responder responder);
    /// The same for a path that is not an endpoint, such as a redirect target ("/elsewhere").
    void on_path(std::string path, Responder responder);
    /// Answers every request that nothing else is scripted for (for a hub used as a proxy).
    void otherwise(Responder responder);

    /// Makes the endpoint the start of a chain of `redirects` answers 302 with a relative Location:
    /// the endpoint leads to hop_path(endpoint, 1), hop k to hop k + 1, and the last hop,
    /// hop_path(endpoint, redirects), answers `last`.
    void redirect_chain(std::string_view endpoint, int redirects, CannedResponse last);
    static std::string hop_path(std::string_view endpoint, int hop);

    /// Every request received so far, in the order of arrival.
    std::vector<RecordedRequest> requests() const;
    /// Those whose path is the endpoint's.
    std::vector<RecordedRequest> requests_to(std::string_view endpoint) const;
    void clear_requests();

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace varn::test
