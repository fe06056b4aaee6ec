#include "support/test_hub.h"

#include "support/test_certificates.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace varn::test {

namespace {

std::string endpoint_path(std::string_view endpoint) {
    return "/api/hub/" + std::string(endpoint);
}

bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The path of a request target: no query, and no scheme and authority when it is a whole URL.
std::string path_of(const std::string& target) {
    std::string path = target.substr(0, target.find('?'));
    const auto scheme_end = path.find("://");
    if (scheme_end != std::string::npos) {
        const auto path_start = path.find('/', scheme_end + 3);
        path = path_start == std::string::npos ? "/" : path.substr(path_start);
    }
    return path;
}

RecordedRequest record_of(const httplib::Request& request) {
    RecordedRequest recorded{request.method, request.target, path_of(request.target), {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // The server adds the peer's and its own address as pseudo headers; they were not sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        recorded.headers.emplace_back(name, value);
    }
    return recorded;
}

void apply(const CannedResponse& canned, httplib::Response& response) {
    response.status = canned.status;
    for (const auto& [name, value] : canned.headers) {
        response.set_header(name, value);
    }
    if (!canned.announced_length) {
        response.set_content(canned.body, canned.content_type.c_str());
        return;
    }
    // Sends what there is, then reports failure, which makes the server drop the connection.
    response.set_content_provider(*canned.announced_length, canned.content_type.c_str(),
                                  [body = canned.body, hold = canned.before_closing](
                                      std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset == 0 && !body.empty())
                                          sink.write(body.data(), body.size());
                                      if (hold)
                                          hold();
                                      return false;
                                  });
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (iequals(key, name))
            return value;
    }
    return std::nullopt;
}

struct TestHub::State {
    std::unique_ptr<httplib::Server> server;
    std::string scheme;
    std::string ca_pem;
    int port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, Responder> routes;
    Responder fallback;
    std::vector<RecordedRequest> requests;

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded = record_of(request);
        Responder responder;
        {
            const std::lock_guard guard(mutex);
            requests.push_back(recorded);
            const auto route = routes.find(recorded.path);
            responder = route != routes.end() ? route->second : fallback;
        }
        if (responder) {
            apply(responder(recorded), response);
        } else {
            apply({.status = 404, .body = R"({"error":"nothing scripted for )" + recorded.path + R"("})"},
                  response);
        }
    }
};

TestHub::TestHub(Transport transport, const char* certificate_names) : m_state(std::make_shared<State>()) {
    State& state = *m_state;
    if (transport == Transport::Https) {
        TestCertificates certificates = make_test_certificates(certificate_names);
        state.ca_pem = certificates.ca_pem;
        state.server = std::make_unique<httplib::SSLServer>(certificates.server_cert.get(),
                                                            certificates.server_key.get());
        state.scheme = "https";
    } else {
        state.server = std::make_unique<httplib::Server>();
        state.scheme = "http";
    }
    const auto handler = [&state](const httplib::Request& request, httplib::Response& response) {
        state.handle(request, response);
    };
    state.server->Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
    // The library would cut a scripted answer to a request's Range by itself; a test scripts the
    // answer to a range as it is meant to come, so the library's parse of it is dropped.
    state.server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        const_cast<httplib::Request&>(request).ranges.clear();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    state.server->set_keep_alive_timeout(1);
    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0)
        throw std::runtime_error("the test hub cannot listen on loopback");
    state.thread = std::thread([&state] { state.server->listen_after_bind(); });
    // Until its loop runs, the server would ignore a stop and the destructor would wait forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state.server->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!state.server->is_running()) {
        state.thread.join();
        throw std::runtime_error("the test hub did not start");
    }
}

TestHub::~TestHub() {
    m_state->server->stop();
    m_state->thread.join();
}

std::string TestHub::base_url() const {
    return m_state->scheme + "://127.0.0.1:" + std::to_string(m_state->port);
}

std::string TestHub::endpoint_url(std::string_view endpoint) const {
    return base_url() + endpoint_path(endpoint);
}

const std::string& TestHub::ca_pem() const {
    return m_state->ca_pem;
}

void TestHub::on(std::string_view endpoint, int status, std::string body) {
    on(endpoint, CannedResponse{.status = status, .body = std::move(body)});
}

void TestHub::on(std::string_view endpoint, CannedResponse response) {
    on(endpoint, [response = std::move(response)](const RecordedRequest&) { return response; });
}

void TestHub::on(std::string_view endpoint, Responder responder) {
    on_path(endpoint_path(endpoint), std::move(responder));
}

void TestHub::on_path(std::string path, Responder responder) {
    const std::lock_guard guard(m_state->mutex);
    m_state->routes[std::move(path)] = std::move(responder);
}

void TestHub::otherwise(Responder responder) {
    const std::lock_guard guard(m_state->mutex);
    m_state->fallback = std::move(responder);
}

std::string TestHub::hop_path(std::string_view endpoint, int hop) {
    return "/hops/" + std::string(endpoint) + "/" + std::to_string(hop);
}

void TestHub::redirect_chain(std::string_view endpoint, int redirects, CannedResponse last) {
    const auto redirect_to = [](std::string target) {
        return [target](const RecordedRequest&) {
            return CannedResponse{.status = 302, .headers = {{"Location", target}}};
        };
    };
    if (redirects == 0) {
        on(endpoint, std::move(last));
        return;
    }
    on(endpoint, redirect_to(hop_path(endpoint, 1)));
    for (int hop = 1; hop < redirects; ++hop) {
        on_path(hop_path(endpoint, hop), redirect_to(hop_path(endpoint, hop + 1)));
    }
    on_path(hop_path(endpoint, redirects), [last = std::move(last)](const RecordedRequest&) { return last; });
}

std::vector<RecordedRequest> TestHub::requests() const {
    const std::lock_guard guard(m_state->mutex);
    return m_state->requests;
}

std::vector<RecordedRequest> TestHub::requests_to(std::string_view endpoint) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : requests()) {
        if (request.path == endpoint_path(endpoint))
            matching.push_back(std::move(request));
    }
    return matching;
}

void TestHub::clear_requests() {
    const std::lock_guard guard(m_state->mutex);
    m_state->requests.clear();
}

} // namespace varn::test
