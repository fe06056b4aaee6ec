// The failure texts of the hub API client, end to end: the real client against the test hub.

#include "service/hub_client.h"
#include "service/records.h"
#include "support/test_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace varn {
namespace {

using test::CannedResponse;
using test::TestHub;
using namespace std::chrono_literals;

const std::function<std::expected<Account, std::string>(const Json&)> account_decoder = decode_account;

// The request that nearly all tests here send. The token can be replaced by one that a header may
// or may not carry.
HubRequest catalog_request(std::optional<std::string> token = "token") {
    return {HttpMethod::Get, "catalog", {{"platform", "win"}}, std::move(token), std::nullopt};
}

// The failure a command would meet at the service at `base`, or nothing when an Account decoded.
std::optional<HubFailure> failure_at(const std::string& base, const HubRequest& request,
                                     HubClientLimits limits = {}) {
    const HubClient client(HubEndpoint{base, "", {}}, limits);
    auto response = client.send(request);
    if (!response)
        return response.error();
    // A failure can come from either step: send reports that no usable answer arrived, and
    // decode_success judges the status and the body of the one that did.
    auto account = decode_success(*response, account_decoder);
    return account ? std::nullopt : std::optional(account.error());
}

// What a command would answer from the service at `base`: the transport text, the failure
// status text, the decoding text, or "ok" when an Account decoded.
std::string outcome_at(const std::string& base, const HubRequest& request, HubClientLimits limits = {}) {
    const auto failure = failure_at(base, request, limits);
    return failure ? failure->text : "ok";
}

// Gives each test a fresh hub, so its recorded requests are those of that test alone.
class HubClientFailures : public ::testing::Test {
  protected:
    std::string outcome_of(const HubRequest& request) { return outcome_at(hub.base_url(), request); }

    TestHub hub;
};

// The message is the "error" member when the body is a JSON object that has it as a text. With any
// other body or type it is built from the status and its standard phrase, or from a placeholder
// when the status has none.
TEST_F(HubClientFailures, a_failure_status_reads_the_error_member_or_names_status_and_phrase) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // Probes the nesting limit. 128 arrays inside the object make 129 levels, and the body is
    // rejected as a whole although its "error" is readable. Cutting one bracket from each end
    // leaves 127 arrays, thus 128 levels, which are accepted.
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    // Failure bodies are read leniently in two ways: of a repeated "error" the last one counts,
    // and bytes that are not UTF-8 become replacement characters, one for the broken sequence E2
    // 82 and one for FF. A second value after the object still makes the body unusable.
    const Case cases[] = {
        {401, R"({"error":"Your session has ended."})", "Your session has ended."},
        {500, R"({"error":""})", ""},
        {404, "", "Request failed (404 Not Found)"},
        {503, "<html><body>Service Unavailable</body></html>", "Request failed (503 Service Unavailable)"},
        {400, R"([{"error":"in an array"}])", "Request failed (400 Bad Request)"},
        {403, R"({"error":null})", "Request failed (403 Forbidden)"},
        {409, R"({"error":42})", "Request failed (409 Conflict)"},
        {422, R"({"error":{"text":"nested"}})", "Request failed (422 Unprocessable Entity)"},
        {413, R"({"error":["x"]})", "Request failed (413 Payload Too Large)"},
        {418, R"({"message":"no error member"})", "Request failed (418 I'm a teapot)"},
        {402, R"({"error":"first","error":"second"})", "second"},
        {500, R"({"error":"one"} {"error":"two"})", "Request failed (500 Internal Server Error)"},
        {502, R"( {"error":"spaced"}  )", "spaced"},
        {429, "{\"error\":\"bad \xE2\x82 byte \xFF!\"}", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD!"},
        {504, R"({"error":"deep","d":)" + deep + "}", "Request failed (504 Gateway Timeout)"},
        {507, R"({"error":"shallow","d":)" + deep.substr(1, 254) + "}", "shallow"},
        {520, R"({"detail":"edge"})", "Request failed (520 <unknown status code>)"},
        {599, "", "Request failed (599 <unknown status code>)"},
        {304, "", "Request failed (304 Not Modified)"},
        {302, "", "Request failed (302 Found)"}, // a redirect without a Location is final
        {300, "", "Request failed (300 Multiple Choices)"},
    };
    for (const auto& c : cases) {
        hub.on("catalog", c.status, c.body);
        EXPECT_EQ(outcome_of(catalog_request()), c.expected) << c.status << " " << c.body;
    }
}

TEST_F(HubClientFailures, a_redirect_status_that_is_not_followed_is_final_even_with_a_location) {
    // If the client did follow the Location, it would get a 200 here and the request would be
    // recorded, which the last loop checks for.
    hub.on_path("/elsewhere", [](const test::RecordedRequest&) { return CannedResponse{.status = 200}; });
    for (int status : {300, 304, 305, 306}) {
        hub.on("catalog", CannedResponse{.status = status, .headers = {{"Location", "/elsewhere"}}});
        // The first 19 characters are "Request failed (" with 16 and the three digits of the
        // status, so the phrase is not compared.
        EXPECT_EQ(outcome_of(catalog_request()).substr(0, 19), "Request failed (" + std::to_string(status))
            << status;
    }
    for (const auto& request : hub.requests())
        EXPECT_NE(request.path, "/elsewhere");
}

TEST_F(HubClientFailures, a_success_body_that_breaks_off_or_does_not_decode_is_a_decoding_error) {
    // An announced length greater than the body makes the connection end too early. Success bodies
    // are read more strictly than failure bodies: a repeated "email" and a byte that is not UTF-8
    // are both refused here, while a failure text takes the last member and replaces the byte.
    const CannedResponse cases[] = {
        {.status = 200, .body = R"({"email":"a@b.c")", .announced_length = 400},
        {.status = 200, .body = "", .announced_length = 10},
        {.status = 200, .body = "not json"},
        {.status = 200, .body = R"({"email":"a@b.c"} trailing)"},
        {.status = 200, .body = R"({"display_name":"no email"})"},
        {.status = 201, .body = R"({"email":"a@b.c","email":"twice"})"},
        {.status = 200, .body = "{\"email\":\"\xFF\"}"},
    };
    for (const auto& c : cases) {
        hub.on("catalog", c);
        EXPECT_EQ(outcome_of(catalog_request()), "error decoding response body") << c.body;
    }
}

// The bytes that arrive form a complete object with a usable message. It is ignored all the same,
// because fewer than the announced 500 bytes came.
TEST_F(HubClientFailures, a_failure_body_that_breaks_off_reads_as_empty) {
    hub.on("catalog",
           CannedResponse{.status = 500, .body = R"({"error":"cut short"})", .announced_length = 500});
    EXPECT_EQ(outcome_of(catalog_request()), "Request failed (500 Internal Server Error)");
}

TEST_F(HubClientFailures, ten_redirects_are_followed_and_an_eleventh_names_the_last_url) {
    hub.redirect_chain("catalog", 10, CannedResponse{.status = 200, .body = R"({"email":"a@b.c"})"});
    EXPECT_EQ(outcome_of(catalog_request()), "ok");
    // The first request and ten redirects make eleven requests, the last of which gets the final
    // answer.
    EXPECT_EQ(hub.requests().size(), 11u);
    EXPECT_EQ(hub.requests().back().path, TestHub::hop_path("catalog", 10));

    hub.clear_requests();
    hub.redirect_chain("catalog", 11, CannedResponse{.status = 200, .body = R"({"email":"a@b.c"})"});
    // The client stops on receiving the eleventh redirect without following it. The URL in the
    // message is therefore hop 10, which sent that redirect, and the count of requests is again
    // eleven.
    EXPECT_EQ(outcome_of(catalog_request()),
              "error following redirect for url (" + hub.base_url() + TestHub::hop_path("catalog", 10) + ")");
    EXPECT_EQ(hub.requests().size(), 11u);
}

// Failing to connect and getting no answer give the same text. The URL in it is the one really
// requested, with the path and the query after the base.
TEST_F(HubClientFailures, no_response_names_the_full_url_with_its_query) {
    const std::string lost = test::unreachable_base_url();
    EXPECT_EQ(outcome_at(lost, catalog_request()),
              "error sending request for url (" + lost + "/api/hub/catalog?platform=win)");
    // The short stall limit ends the wait for an answer after about a second. The slash added to
    // the base below must not show up doubled in the URL.
    test::SilentListener silent;
    EXPECT_EQ(
        outcome_at(silent.base_url() + "/", catalog_request(), HubClientLimits{.connect = 5s, .stall = 1s}),
        "error sending request for url (" + silent.base_url() + "/api/hub/catalog?platform=win)");
}

// The URL in the message is the redirect's target, since that is the request that failed; the
// original one was answered.
TEST_F(HubClientFailures, a_redirect_to_a_lost_service_names_the_target) {
    const std::string lost = test::unreachable_base_url() + "/gone";
    hub.on("catalog", CannedResponse{.status = 307, .headers = {{"Location", lost}}});
    EXPECT_EQ(outcome_of(catalog_request()), "error sending request for url (" + lost + ")");
}

TEST_F(HubClientFailures, a_token_that_a_header_cannot_carry_fails_before_anything_is_sent) {
    hub.on("catalog", 200, R"({"email":"a@b.c"})");
    // A line break would end the header line and let the rest pass as another header. Control
    // characters are refused even at the very end, where trimming could have hidden them.
    for (const char* token : {"line\nbreak", "carriage\rreturn", "nul\x01", "delete\x7F", "trailing\n"}) {
        EXPECT_EQ(outcome_of(catalog_request(token)), "builder error") << token;
    }
    EXPECT_TRUE(hub.requests().empty());
    // A tab, a space and bytes above 0x7F are allowed in a header value, so these tokens are sent.
    for (const char* token : {"with\ttab", "caf\xC3\xA9", "sp ace", ""}) {
        EXPECT_EQ(outcome_of(catalog_request(token)), "ok") << token;
    }
    // So does a validator to ask a range by.
    hub.clear_requests();
    HubRequest ranged = catalog_request();
    // The validator goes into a header as well, so its line break is refused in the same way,
    // before a connection is used.
    ranged.range = RangeRequest{10, "\"v1\"\n"};
    EXPECT_EQ(outcome_of(ranged), "builder error");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(HubClientFailures, a_base_that_is_not_an_http_url_is_a_builder_error) {
    struct Case {
        std::string base;
        std::string expected;
    };
    // The bare text is for a base that does not parse as a URL, such as one without a host or with
    // port 99999, above the limit of 65535. A base that parses but has another scheme than HTTP
    // gets its URL added. "localhost:8080" belongs there, because what stands before the colon is
    // read as the scheme, and "FILE" comes back in lower case.
    const Case cases[] = {
        {"", "builder error"},
        {"not a url", "builder error"},
        {"/relative/path", "builder error"},
        {"http://:8080", "builder error"},
        {"http://exa mple.com", "builder error"},
        {"http://[::1", "builder error"},
        {"http://127.0.0.1:99999", "builder error"},
        {"ftp://127.0.0.1", "builder error for url (ftp://127.0.0.1/api/hub/catalog?platform=win)"},
        {"FILE:///srv", "builder error for url (file:///srv/api/hub/catalog?platform=win)"},
        {"localhost:8080", "builder error for url (localhost:8080/api/hub/catalog?platform=win)"},
        {"mailto:hub@example.com",
         "builder error for url (mailto:hub@example.com/api/hub/catalog?platform=win)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome_at(c.base, catalog_request()), c.expected) << c.base;
    }
    EXPECT_TRUE(hub.requests().empty());
}

// Callers can act on the kind without reading the text. The cases meet each kind at least once,
// and some kinds by several ways.
TEST_F(HubClientFailures, each_failure_carries_its_kind_beside_its_text) {
    using enum HubFailureKind;
    // The one-second stall limit keeps the cases with a silent peer short.
    const auto quick = HubClientLimits{.connect = 5s, .stall = 1s};
    test::SilentListener silent;
    // Each case sets up the hub inside its function rather than beforehand, because they share the
    // one "catalog" answer and a later one would overwrite it.
    const struct {
        const char* what;
        std::function<std::optional<HubFailure>()> meet;
        HubFailureKind kind;
    } cases[] = {
        {"no service", [] { return failure_at(test::unreachable_base_url(), catalog_request()); },
         Unreachable},
        {"no answer", [&] { return failure_at(silent.base_url(), catalog_request(), quick); }, Unreachable},
        {"session refused",
         [&] {
             hub.on("catalog", 401, R"({"error":"Your session has ended."})");
             return failure_at(hub.base_url(), catalog_request(), quick);
         },
         Unauthorized},
        {"failure status",
         [&] {
             hub.on("catalog", 503, "");
             return failure_at(hub.base_url(), catalog_request(), quick);
         },
         Refused},
        {"body broke off",
         [&] {
             hub.on("catalog", CannedResponse{.status = 200, .body = "{", .announced_length = 40});
             return failure_at(hub.base_url(), catalog_request(), quick);
         },
         BadAnswer},
        {"body went silent",
         [&] {
             hub.on("catalog",
                    CannedResponse{.status = 200, .body = "{", .announced_length = 40, .before_closing = [] {
                                       // Keeps the connection open for longer than the stall limit
                                       // of one second. Closing it at once would make this a body
                                       // that broke off, which is BadAnswer instead of TimedOut.
                                       std::this_thread::sleep_for(3s);
                                   }});
             return failure_at(hub.base_url(), catalog_request(), quick);
         },
         TimedOut},
        {"not the record",
         [&] {
             hub.on("catalog", 200, R"({"display_name":"no email"})");
             return failure_at(hub.base_url(), catalog_request(), quick);
         },
         BadAnswer},
        {"endless redirects",
         [&] {
             // The eleventh redirect is one more than the client follows.
             hub.redirect_chain("catalog", 11, CannedResponse{.status = 200, .body = R"({"email":"a@b.c"})"});
             return failure_at(hub.base_url(), catalog_request(), quick);
         },
         BadAnswer},
        {"unusable token", [&] { return failure_at(hub.base_url(), catalog_request("a\nb")); },
         InvalidRequest},
        {"unusable base", [] { return failure_at("ftp://127.0.0.1", catalog_request()); }, InvalidRequest},
    };
    for (const auto& c : cases) {
        const auto failure = c.meet();
        ASSERT_TRUE(failure) << c.what;
        EXPECT_EQ(failure->kind, c.kind) << c.what << ": " << failure->text;
        // The status goes with the answers that had one to tell.
        const long status = c.kind == Unauthorized ? 401 : c.kind == Refused ? 503 : 0;
        // A status of 0 also covers answers with status 200 whose body could not be used; the
        // status is told just for Unauthorized and Refused.
        EXPECT_EQ(failure->status, status) << c.what;
    }
}

} // namespace
} // namespace varn
