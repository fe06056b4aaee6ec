// The session commands through the bridge, against the test hub and an in-memory credential store.

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "base/strict_json.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "support/test_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace varn {
namespace {

using test::CannedResponse;
using test::MemoryCredentialStore;
using test::RecordedRequest;
using test::TestHub;
using namespace std::chrono_literals;

const std::string catalog_body = R"({"account":{"email":"a@b.c","display_name":"Ann"},"plugins":[]})";

class SessionCommands : public ::testing::Test {
  protected:
    // The command's answer as the page gets it: its JSON, or "error: " and the text.
    std::string call(std::string_view name, const std::string& args = "{}") {
        const CommandOutcome outcome = bridge.call(name, parse_strict_json(args).value());
        return outcome ? dump_compact(*outcome) : "error: " + outcome.error();
    }

    std::string sign_in(const std::string& email = "a@b.c", const std::string& password = "pw") {
        return call("sign_in", dump_compact(Json{{"email", email}, {"password", password}}));
    }

    TestHub hub;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    /// What the next command runs with; a test may change it between calls.
    CommandContext context = test::hub_context(store, hub);
    TaskRunner runner;
    CommandBridge bridge{[this] { return context; }, hub_commands(), runner};
};

TEST_F(SessionCommands, sign_in_sends_the_login_body_exactly_and_stores_the_token) {
    hub.on("login", 200, R"({"token":"tok-1","email":"a@b.c","display_name":"Ann","plan":"pro"})");
    EXPECT_EQ(sign_in("  Mixed@Case.Example ", "p\"\xC3\xA4\\ "),
              R"({"email":"a@b.c","display_name":"Ann"})");
    ASSERT_EQ(hub.requests().size(), 1u);
    const RecordedRequest login = hub.requests().at(0);
    EXPECT_EQ(login.method, "POST");
    EXPECT_EQ(login.target, "/api/hub/login");
    EXPECT_EQ(login.body, "{\"email\":\"  Mixed@Case.Example \",\"label\":\"Ombrel Hub "
                          "(win)\",\"password\":\"p\\\"\xC3\xA4\\\\ \","
                          "\"platform\":\"win\"}");
    EXPECT_EQ(login.header("Content-Type"), "application/json");
    EXPECT_EQ(login.header("Accept"), "*/*");
    EXPECT_EQ(login.header("Authorization"), std::nullopt);
    EXPECT_EQ(login.header("User-Agent"), std::nullopt);
    EXPECT_EQ(store->read_token(), "tok-1");
}

TEST_F(SessionCommands, a_sign_in_that_fails_leaves_the_earlier_token) {
    struct Case {
        int status;
        std::string body;
        std::string answer;
    };
    const Case cases[] = {
        {401, R"({"error":"Wrong e-mail address or password."})", "error: Wrong e-mail address or password."},
        {500, "", "error: Request failed (500 Internal Server Error)"},
        {200, R"({"email":"a@b.c"})", "error: error decoding response body"},
        {200, R"({"token":"t","email":"a@b.c","display_name":null})", "error: error decoding response body"},
        {200, R"({"token":"t"})", "error: error decoding response body"},
    };
    ASSERT_TRUE(store->save_token("earlier"));
    for (const auto& c : cases) {
        hub.on("login", c.status, c.body);
        EXPECT_EQ(sign_in(), c.answer) << c.body;
        EXPECT_EQ(store->read_token(), "earlier") << c.body;
    }
    EXPECT_EQ(store->writes(), 1);
}

TEST_F(SessionCommands, sign_in_defaults_a_missing_display_name_and_replaces_a_stored_token) {
    ASSERT_TRUE(store->save_token("old"));
    hub.on("login", 200, R"({"token":"new","email":"a@b.c"})");
    EXPECT_EQ(sign_in(), R"({"email":"a@b.c","display_name":""})");
    EXPECT_EQ(store->read_token(), "new");
}

TEST_F(SessionCommands, sign_in_stores_1280_code_units_and_refuses_1281_after_deleting_the_old_entry) {
    ASSERT_TRUE(store->save_token("old"));
    hub.on("login", 200, R"({"token":")" + std::string(1280, 'x') + R"(","email":"a@b.c"})");
    EXPECT_EQ(sign_in(), R"({"email":"a@b.c","display_name":""})");
    EXPECT_EQ(store->read_token(), std::string(1280, 'x'));
    hub.on("login", 200, R"({"token":")" + std::string(1281, 'x') + R"(","email":"a@b.c"})");
    EXPECT_EQ(sign_in(),
              "error: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_FALSE(store->has_entry());
}

TEST_F(SessionCommands, a_store_failure_is_the_sign_in_answer) {
    hub.on("login", 200, R"({"token":"t","email":"a@b.c"})");
    store->fail_saves_with("Couldn't access platform secure storage: no provider");
    EXPECT_EQ(sign_in(), "error: Couldn't access platform secure storage: no provider");
}

TEST_F(SessionCommands, restore_without_a_token_answers_null_without_contacting_the_service) {
    EXPECT_EQ(call("restore_session"), "null");
    store->put_secret(std::string("odd", 3));
    EXPECT_EQ(call("restore_session"), "null");
    store->put_secret(std::string("\x00\xD8", 2)); // an unpaired surrogate
    EXPECT_EQ(call("restore_session"), "null");
    EXPECT_TRUE(store->has_entry());
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(SessionCommands, restore_asks_the_catalog_with_the_token_and_answers_the_account) {
    ASSERT_TRUE(store->save_token("tok"));
    hub.on("catalog", 200, catalog_body);
    EXPECT_EQ(call("restore_session"), R"({"email":"a@b.c","display_name":"Ann"})");
    ASSERT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(hub.requests()[0].method, "GET");
    EXPECT_EQ(hub.requests()[0].target, "/api/hub/catalog?platform=win");
    EXPECT_EQ(hub.requests()[0].header("Authorization"), "Bearer tok");
}

TEST_F(SessionCommands, restore_forgets_the_token_only_on_401) {
    struct Case {
        int status;
        std::string body;
        std::string answer;
        bool token_kept;
    };
    const Case cases[] = {
        {401, R"({"error":"expired"})", "null", false},
        {403, R"({"error":"Account suspended."})", "error: Account suspended.", true},
        {500, "", "error: Request failed (500 Internal Server Error)", true},
        {200, R"({"account":{"email":"a"},"plugins":[{"slug":"s"}]})", "error: error decoding response body",
         true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(store->save_token("tok"));
        hub.on("catalog", c.status, c.body);
        EXPECT_EQ(call("restore_session"), c.answer) << c.status;
        EXPECT_EQ(store->read_token().has_value(), c.token_kept) << c.status;
    }
}

TEST_F(SessionCommands,
       restore_keeps_the_token_when_the_service_cannot_be_reached_or_the_token_cannot_be_sent) {
    ASSERT_TRUE(store->save_token("tok"));
    {
        const std::string lost = test::unreachable_base_url();
        context.locations.api_base = lost;
        EXPECT_EQ(call("restore_session"),
                  "error: error sending request for url (" + lost + "/api/hub/catalog?platform=win)");
        EXPECT_EQ(store->read_token(), "tok");
        context = test::hub_context(store, hub);
    }
    ASSERT_TRUE(store->save_token("line\nbreak"));
    EXPECT_EQ(call("restore_session"), "error: builder error");
    EXPECT_EQ(store->read_token(), "line\nbreak");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(SessionCommands, a_sign_in_during_a_restore_that_gets_401_keeps_the_new_token) {
    ASSERT_TRUE(store->save_token("old"));
    std::promise<void> catalog_asked;
    std::promise<void> signed_in;
    auto sign_in_done = signed_in.get_future().share();
    hub.on("catalog", [&](const RecordedRequest&) {
        catalog_asked.set_value();
        sign_in_done.wait_for(60s);
        return CannedResponse{.status = 401};
    });
    hub.on("login", 200, R"({"token":"new","email":"a@b.c"})");
    std::promise<CommandOutcome> restored;
    ASSERT_TRUE(bridge.dispatch("restore_session", Json::object(),
                                [&](CommandOutcome o) { restored.set_value(std::move(o)); }));
    ASSERT_EQ(catalog_asked.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(sign_in(), R"({"email":"a@b.c","display_name":""})");
    signed_in.set_value();
    auto restore_answer = restored.get_future();
    ASSERT_EQ(restore_answer.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(restore_answer.get().value_or("not null"), Json(nullptr));
    EXPECT_EQ(store->read_token(), "new");
}

TEST_F(SessionCommands, sign_out_tells_the_service_then_deletes_the_token_whatever_happens) {
    ASSERT_TRUE(store->save_token("tok"));
    hub.on("logout", 500, R"({"error":"ignored"})");
    EXPECT_EQ(call("sign_out"), "null");
    ASSERT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(hub.requests()[0].method, "POST");
    EXPECT_EQ(hub.requests()[0].target, "/api/hub/logout");
    EXPECT_EQ(hub.requests()[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(hub.requests()[0].body, "");
    EXPECT_FALSE(store->has_entry());

    for (const std::string& lost_base : {test::unreachable_base_url(), std::string()}) {
        ASSERT_TRUE(store->save_token("tok"));
        context.locations.api_base = lost_base;
        EXPECT_EQ(call("sign_out"), "null") << lost_base;
        EXPECT_FALSE(store->has_entry()) << lost_base;
    }
}

TEST_F(SessionCommands, sign_out_without_a_token_sends_nothing_and_clears_an_unreadable_entry) {
    EXPECT_EQ(call("sign_out"), "null");
    store->put_secret(std::string("odd", 3));
    EXPECT_EQ(call("sign_out"), "null");
    EXPECT_FALSE(store->has_entry());
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace varn
