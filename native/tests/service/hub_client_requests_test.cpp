// What the hub API client puts on the wire, whom it trusts, and which way it goes.

#include "service/builtin_roots.h"
#include "service/hub_client.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/test_hub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varn {
namespace {

using test::CannedResponse;
using test::RecordedRequest;
using test::ScopedEnv;
using test::TestHub;

// Lets a test send one request and look at what the hub recorded of it. The three endpoints answer
// with an empty object, since the answers do not matter here.
class HubClientRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        hub.on("catalog", 200, "{}");
        hub.on("login", 200, "{}");
        hub.on("download", 200, "{}");
    }

    // Trailing slashes of the base are dropped before "/api/hub/".
    HubClient client() const { return HubClient(HubEndpoint{hub.base_url() + "//", "", {}}); }

    // Clears the record first, so that the count of one also proves that the client sent nothing
    // beside the request, such as a retry.
    RecordedRequest sent(const HubRequest& request) {
        hub.clear_requests();
        auto response = client().send(request);
        EXPECT_TRUE(response) << response.error().text;
        EXPECT_EQ(hub.requests().size(), 1u);
        // The checks above do not end the function when they fail, so an empty record must be
        // handled here; front() on an empty list is undefined.
        return hub.requests().empty() ? RecordedRequest{} : hub.requests().front();
    }

    TestHub hub;
};

// This is form encoding rather than plain percent encoding: a space becomes "+", so a real plus
// must become "%2B". The "é" is encoded as its two UTF-8 bytes, "~" is escaped, and "*", "-", "."
// and "_" stay as they are.
TEST_F(HubClientRequests, query_pairs_are_form_encoded_in_their_order) {
    const auto request = sent({HttpMethod::Get,
                               "download",
                               {{"slug", "a b&c=d/é+*-._~"}, {"platform", "win"}, {"channel", "stable"}},
                               "t",
                               std::nullopt});
    EXPECT_EQ(request.target,
              "/api/hub/download?slug=a+b%26c%3Dd%2F%C3%A9%2B*-._%7E&platform=win&channel=stable");
    EXPECT_EQ(sent({HttpMethod::Get, "catalog", {{"platform", "win"}}, "t", std::nullopt}).target,
              "/api/hub/catalog?platform=win");
    // Without query pairs there is no "?" either.
    EXPECT_EQ(sent({HttpMethod::Post, "login", {}, std::nullopt, std::nullopt}).target, "/api/hub/login");
}

TEST_F(HubClientRequests, a_get_carries_accept_and_the_bearer_token_and_nothing_else_of_ours) {
    const auto request = sent({HttpMethod::Get, "catalog", {{"platform", "win"}}, "tok\ten", std::nullopt});
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "*/*");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok\ten");
    // HTTP libraries may add some headers of their own accord, so the absence of these is checked
    // one by one.
    EXPECT_EQ(request.header("User-Agent"), std::nullopt);
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_EQ(request.header("Cookie"), std::nullopt);
    EXPECT_EQ(request.header("Expect"), std::nullopt);
    EXPECT_EQ(request.body, "");
}

TEST_F(HubClientRequests, a_json_body_is_compact_with_members_in_order) {
    // "z" is put in before "a", so output that sorts its members would fail the comparison. The
    // "é" must go out as its UTF-8 bytes and not as an escape.
    Json body = Json::object();
    body["z"] = "last first";
    body["a"] = Json::array({1, "é", nullptr});
    const auto request = sent({HttpMethod::Post, "login", {}, std::nullopt, body});
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{\"z\":\"last first\",\"a\":[1,\"\xC3\xA9\",null]}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

TEST_F(HubClientRequests, a_post_without_body_sends_no_content_type) {
    const auto request = sent({HttpMethod::Post, "login", {}, "t", std::nullopt});
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    // An empty POST may state a length of 0 or leave the header out; both are accepted.
    EXPECT_EQ(request.header("Content-Length").value_or("0"), "0");
}

TEST_F(HubClientRequests, redirects_change_method_and_body_as_http_says) {
    struct Case {
        int status;
        std::string method;
        std::string body;
    };
    // After 301, 302 and 303 a POST goes on as a GET without its body; 307 and 308 demand that
    // method and body are repeated unchanged.
    const Case cases[] = {{301, "GET", ""},
                          {302, "GET", ""},
                          {303, "GET", ""},
                          {307, "POST", R"({"k":"v"})"},
                          {308, "POST", R"({"k":"v"})"}};
    hub.on_path("/moved", [](const RecordedRequest&) { return CannedResponse{.status = 200, .body = "{}"}; });
    for (const auto& c : cases) {
        // The relative Location stays on the same origin, which is why the token is still expected
        // on the second request.
        hub.on("login", CannedResponse{.status = c.status, .headers = {{"Location", "/moved"}}});
        hub.clear_requests();
        ASSERT_TRUE(client().send({HttpMethod::Post, "login", {}, "t", Json{{"k", "v"}}}));
        ASSERT_EQ(hub.requests().size(), 2u) << c.status;
        const auto moved = hub.requests().at(1);
        EXPECT_EQ(moved.method, c.method) << c.status;
        EXPECT_EQ(moved.body, c.body) << c.status;
        // The content type must go when the body goes, or the GET would describe content that it
        // does not have.
        EXPECT_EQ(moved.header("Content-Type").has_value(), !c.body.empty()) << c.status;
        EXPECT_EQ(moved.header("Authorization"), "Bearer t") << c.status;
    }
}

TEST_F(HubClientRequests, the_token_does_not_follow_a_redirect_to_another_origin) {
    // A second hub has an origin of its own, so the redirect leaves the one that the token was
    // meant for.
    TestHub other;
    other.on("catalog", 200, "{}");
    hub.on("catalog",
           CannedResponse{.status = 302, .headers = {{"Location", other.endpoint_url("catalog")}}});
    ASSERT_TRUE(client().send({HttpMethod::Get, "catalog", {}, "secret", std::nullopt}));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
    // The first hop did carry the token, so its absence on the second is due to the change of
    // origin.
    EXPECT_EQ(hub.requests().at(0).header("Authorization"), "Bearer secret");
}

// The range headers must survive redirects, because the server at the end of the chain is the one
// that has the bytes.
TEST_F(HubClientRequests, a_range_goes_to_every_redirect_target_and_the_head_tells_what_came) {
    struct Case {
        int status;
        test::HeaderPairs headers; ///< of the last hop's answer
        std::optional<std::uint64_t> range_start;
    };
    const Case cases[] = {
        {206, {{"Content-Range", "bytes 100-109/110"}}, 100},
        {206, {{"Content-Range", "bytes 0-9/*"}}, 0},
        {206, {{"Content-Range", "bytes */110"}}, std::nullopt},
        {206, {{"Content-Range", "bytes x-9/110"}}, std::nullopt},
        {206, {{"Content-Range", "items 100-109/110"}}, std::nullopt},
        {200, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Two redirects and the final answer make the three requests that are counted below.
        hub.redirect_chain("download", 2,
                           CannedResponse{.status = c.status, .body = "0123456789", .headers = c.headers});
        hub.clear_requests();
        // Declared anew for each case, so a value left by the previous one cannot pass for this
        // one's.
        std::optional<BodyHead> head;
        BodyObserver observer;
        observer.on_head = [&head](const BodyHead& arrived) { head = arrived; };
        const auto response = client().send(
            {HttpMethod::Get, "download", {}, "t", std::nullopt, RangeRequest{100, "\"v1\""}}, observer);
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->body.text(), "0123456789");
        ASSERT_EQ(hub.requests().size(), 3u);
        for (const RecordedRequest& hop : hub.requests()) {
            // The range is open-ended: from byte 100 to the end. If-Range makes a server send the
            // whole content when the validator no longer matches, which prevents joining pieces of
            // two versions.
            EXPECT_EQ(hop.header("Range"), "bytes=100-") << hop.path;
            EXPECT_EQ(hop.header("If-Range"), "\"v1\"") << hop.path;
        }
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, c.status);
        EXPECT_EQ(head->range_start, c.range_start) << c.status;
    }
    // Without a validator the range goes alone; without a range neither header goes.
    hub.on("download", 200, "{}");
    const auto alone = sent({HttpMethod::Get, "download", {}, "t", std::nullopt, RangeRequest{7, ""}});
    EXPECT_EQ(alone.header("Range"), "bytes=7-");
    EXPECT_EQ(alone.header("If-Range"), std::nullopt);
    const auto whole = sent({HttpMethod::Get, "download", {}, "t", std::nullopt});
    EXPECT_EQ(whole.header("Range"), std::nullopt);
    EXPECT_EQ(whole.header("If-Range"), std::nullopt);
}

// Runs against an HTTPS hub with a certificate authority of its own, so that a connection succeeds
// or fails by the PEM roots handed to the client.
class HubClientTrust : public ::testing::Test {
  protected:
    void SetUp() override { hub.on("catalog", 200, "{}"); }

    std::string outcome(const std::string& roots) { return outcome_at(hub.base_url(), roots); }

    // Takes the base as well, so that a test can use another hub or another name for the same one.
    // The status or the failure text comes back as one string to compare.
    static std::string outcome_at(const std::string& base, const std::string& roots) {
        auto response = HubClient(HubEndpoint{base, roots, {}})
                            .send({HttpMethod::Get, "catalog", {}, std::nullopt, std::nullopt});
        return response ? "status " + std::to_string(response->status) : response.error().text;
    }

    TestHub hub{TestHub::Transport::Https};
};

TEST_F(HubClientTrust, https_peers_are_verified_against_the_given_roots_only) {
    // A peer that is not trusted looks like one that cannot be reached: the text names the URL but
    // not the certificate.
    const std::string refused = "error sending request for url (" + hub.endpoint_url("catalog") + ")";
    EXPECT_EQ(outcome(hub.ca_pem()), "status 200");
    EXPECT_EQ(outcome(std::string(builtin_ca_roots_pem())), refused);
    EXPECT_EQ(outcome(""), refused);
    // Another hub's authority does not vouch for this one, so it is the matching root that counts
    // and not just having one.
    EXPECT_EQ(outcome(TestHub(TestHub::Transport::Https).ca_pem()), refused);
}

TEST_F(HubClientTrust, the_host_name_is_verified) {
    // The certificate is made out to a name other than the one in the base URL. Its own root is
    // given to the client below, which leaves the name as the reason for the refusal.
    TestHub misnamed(TestHub::Transport::Https, "DNS:hub.invalid");
    misnamed.on("catalog", 200, "{}");
    EXPECT_EQ(outcome_at(misnamed.base_url(), misnamed.ca_pem()),
              "error sending request for url (" + misnamed.endpoint_url("catalog") + ")");
    // The handshake fails before the request, with its path and headers, is sent.
    EXPECT_TRUE(misnamed.requests().empty());
    // Keeps the colon, so it can be appended to another host name. The hub's usual certificate is
    // valid for "localhost" too.
    const std::string port = hub.base_url().substr(hub.base_url().rfind(':'));
    EXPECT_EQ(outcome_at("https://localhost" + port, hub.ca_pem()), "status 200");
}

// The one test here that changes the environment: the variables that would point OpenSSL at a
// system store.
TEST_F(HubClientTrust, the_system_certificate_store_is_never_read) {
    const auto folder = std::filesystem::path(::testing::TempDir()) / "varn-system-store";
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the client runs. It holds the very root that would make the connection succeed if the
    // store were read.
    std::ofstream(folder / "ca.pem") << hub.ca_pem();
    ScopedEnv file("SSL_CERT_FILE", (folder / "ca.pem").string());
    ScopedEnv dir("SSL_CERT_DIR", folder.string());
    // The 21 characters are the length of "error sending request"; the URL after it is not
    // compared.
    EXPECT_EQ(outcome(std::string(builtin_ca_roots_pem())).substr(0, 21), "error sending request");
}

TEST(BuiltinRoots, are_the_mozilla_set_and_nothing_the_build_machine_added) {
    const std::filesystem::path mozilla = VARN_MOZILLA_ROOTS;
    // The comparison needs the original files, so a machine without them skips the test instead of
    // failing it.
    if (!std::filesystem::is_directory(mozilla)) {
        GTEST_SKIP() << "the Mozilla set is not at " << mozilla.string() << " on this machine";
    }
    std::vector<std::filesystem::path> roots;
    for (const auto& item : std::filesystem::directory_iterator(mozilla)) {
        if (item.path().extension() == ".crt")
            roots.push_back(item.path());
    }
    // The order of a directory listing is unspecified, while the built-in text has the
    // certificates in the order of their paths.
    std::ranges::sort(roots);
    std::string expected;
    for (const auto& root : roots) {
        expected += test::read_file(root);
    }
    const std::string_view pem = builtin_ca_roots_pem();
    std::size_t count = 0;
    // Counts the opening lines alone, since the closing line of a certificate says END. The search
    // goes on one character after each match, so it moves forward.
    for (auto at = pem.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
         at = pem.find("BEGIN CERTIFICATE", at + 1)) {
        ++count;
    }
    // Guards against a folder that exists but is nearly empty, for which the comparisons would say
    // little.
    EXPECT_GT(roots.size(), 100u);
    EXPECT_EQ(count, roots.size());
    // Compares inside EXPECT_TRUE so that a mismatch prints the short message and not both texts
    // in full.
    EXPECT_TRUE(pem == expected) << "the built-in roots differ from the files in " << mozilla.string();
}

// Uses two hubs, one as the service and one as the proxy. The proxy answers every request itself
// instead of passing it on, so the body tells which way a request went.
class HubClientProxies : public ::testing::Test {
  protected:
    void SetUp() override {
        hub.on("catalog", 200, R"({"via":"direct"})");
        proxy.otherwise([](const RecordedRequest&) {
            return CannedResponse{.status = 200, .body = R"({"via":"proxy"})"};
        });
    }

    // Which way a request with these proxy variables went.
    std::string route(const ProxyVariables& proxies = {}) {
        auto response =
            HubClient(HubEndpoint{hub.base_url(), "", proxies})
                .send({HttpMethod::Get, "catalog", {{"platform", "win"}}, std::nullopt, std::nullopt});
        // Cuts the value out of the body: 8 characters stand before it and 2 after it.
        // {"via":"direct"} has 16 characters, so 6 are taken from position 8, which gives
        // "direct".
        return response ? std::string(response->body.text().substr(8, response->body.size() - 10))
                        : response.error().text;
    }

    TestHub hub;
    TestHub proxy;
};

// The variables are handed to the client as a list, so the test does not touch the environment of
// the process.
TEST_F(HubClientProxies, either_spelling_of_the_http_proxy_variable_is_honoured) {
    EXPECT_EQ(route(), "direct");
    for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
        proxy.clear_requests();
        EXPECT_EQ(route({{name, proxy.base_url()}}), "proxy") << name;
        ASSERT_EQ(proxy.requests().size(), 1u) << name;
        // A proxy is sent the full URL as the request target, where a server reached directly gets
        // just the path and the query.
        EXPECT_EQ(proxy.requests()[0].target, hub.endpoint_url("catalog") + "?platform=win") << name;
    }
}

TEST_F(HubClientProxies, no_proxy_and_the_other_scheme_s_proxy_leave_the_request_direct) {
    // The hub is reached over plain HTTP, so a proxy set for HTTPS does not apply.
    EXPECT_EQ(route({{"HTTPS_PROXY", proxy.base_url()}}), "direct");
    for (const char* name : {"NO_PROXY", "no_proxy"}) {
        // The list names the hub's own host as its second entry, so entries after the first must
        // be looked at too.
        EXPECT_EQ(route({{"HTTP_PROXY", proxy.base_url()}, {name, "example.org,127.0.0.1"}}), "direct")
            << name;
    }
    // The counterpart: a list that does not name the hub's host leaves the proxy in use.
    EXPECT_EQ(route({{"HTTP_PROXY", proxy.base_url()}, {"NO_PROXY", "example.org"}}), "proxy");
    // An empty variable counts as unset, so the next spelling is used.
    EXPECT_EQ(route({{"http_proxy", ""}, {"HTTP_PROXY", proxy.base_url()}}), "proxy");
}

} // namespace
} // namespace varn
