/*
 * Runs the catalogue commands by name against a TestHub with scripted answers, with the token kept
 * in memory and the registry in temporary folders. The tests follow one answer from the request
 * through the merge with the installed registry to the JSON handed back, then the error texts and
 * the kept catalogue used when the service is silent. The fixture's context ties the store, the
 * hub and the locations together, so a test changes one of them and calls the command again. The
 * notice shown for a kept catalogue is checked by itself at the end.
 */
#include "base/strict_json.h"
#include "platform/system_text.h"
#include "plugins/catalog.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "support/test_hub.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <utility>

namespace varn {
namespace {

using test::call_command;

class Catalog : public ::testing::Test {
  protected:
    test::TempLocations home;
    test::TestHub hub;
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    // Built from the three members above, so it has to be declared after them.
    CommandContext context = test::hub_context(store, hub, home.locations());
};

TEST_F(Catalog, needs_a_session_before_asking_the_service) {
    // The fixture starts signed in with "tok". Once the token is gone the command must fail by
    // itself, and the empty request list shows that the service was not asked.
    store->delete_token();
    const auto outcome = call_command(context, "fetch_catalog");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Not signed in.");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(Catalog, merges_the_answer_with_the_registry_by_the_state_rule) {
    // One plug-in for each branch of the rule. Without a latest build the state is "unavailable",
    // even when installed; with a build but no registry entry it is "install"; equal version texts
    // give "current"; all else gives "update". Fields the program does not know, such as "extra",
    // are dropped.
    hub.on("catalog", 200,
           R"({"account":{"email":"ada@example.test","display_name":"Ada","extra":1},"plugins":[
        {"slug":"none","name":"N","product":"N","latest":null},
        {"slug":"absent","name":"A","product":"A"},
        {"slug":"fresh","name":"F","product":"F","latest":{"version":"1.0"}},
        {"slug":"same","name":"S","product":"S","latest":{"version":"1.0","size":7},"is_free":true},
        {"slug":"short","name":"H","product":"H","latest":{"version":"1.0.0"}},
        {"slug":"case","name":"C","product":"C","latest":{"version":"v1.2"}},
        {"slug":"older","name":"O","product":"O","latest":{"version":"1.9"}},
        {"slug":"same","name":"S2","product":"S","latest":{"version":"1.1"}}]})");
    // Versions are compared as text, not by order: "1.0" against "1.0.0", "V1.2" against "v1.2"
    // and an installed 2.0 against 1.9 all give "update". The slug "same" occurs twice in the
    // answer and each entry is judged alone, 1.0 as "current" and 1.1 as "update". An entry that
    // the catalogue lacks does not appear in the result.
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(),
                              {{"none", "1"},
                               {"same", "1.0"},
                               {"short", "1.0"},
                               {"case", "V1.2"},
                               {"older", "2.0"},
                               {"not-in-catalogue", "3"}}));
    const std::string registry_before = test::read_file(home.installed_path());

    const auto outcome = call_command(context, "fetch_catalog");
    ASSERT_TRUE(outcome) << outcome.error();

    // What a "latest" with only a version is filled up with: missing fields become zero or empty
    // text, not null.
    const std::string empty_latest =
        R"("size":0,"sha256":"","release_notes":"","min_os":"","download_url":"")";
    // Comparing the whole text also fixes the order of the keys and of the plug-ins. The folder is
    // dumped through Json because a Windows path has backslashes that must be escaped.
    const std::string expected =
        R"({"account":{"email":"ada@example.test","display_name":"Ada"},"plugins":[)"
        R"({"slug":"none","name":"N","product":"N","latest":null,"installed":"1","state":"unavailable","is_free":false,"pinned":false},)"
        R"({"slug":"absent","name":"A","product":"A","latest":null,"installed":null,"state":"unavailable","is_free":false,"pinned":false},)"
        R"({"slug":"fresh","name":"F","product":"F","latest":{"version":"1.0",)" +
        empty_latest +
        R"(},"installed":null,"state":"install","is_free":false,"pinned":false},)"
        R"({"slug":"same","name":"S","product":"S","latest":{"version":"1.0","size":7,"sha256":"","release_notes":"","min_os":"","download_url":""},)"
        R"("installed":"1.0","state":"current","is_free":true,"pinned":false},)"
        R"({"slug":"short","name":"H","product":"H","latest":{"version":"1.0.0",)" +
        empty_latest +
        R"(},"installed":"1.0","state":"update","is_free":false,"pinned":false},)"
        R"({"slug":"case","name":"C","product":"C","latest":{"version":"v1.2",)" +
        empty_latest +
        R"(},"installed":"V1.2","state":"update","is_free":false,"pinned":false},)"
        R"({"slug":"older","name":"O","product":"O","latest":{"version":"1.9",)" +
        empty_latest +
        R"(},"installed":"2.0","state":"update","is_free":false,"pinned":false},)"
        R"({"slug":"same","name":"S2","product":"S","latest":{"version":"1.1",)" +
        empty_latest +
        R"(},"installed":"1.0","state":"update","is_free":false,"pinned":false}],)"
        R"("vst3_dir":)" +
        Json(path_to_text(home.vst3_dir())).dump() + "}";
    EXPECT_EQ(dump_compact(*outcome), expected);

    // The request, and nothing written or created.
    const auto requests = hub.requests_to("catalog");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/hub/catalog?platform=win");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(test::read_file(home.installed_path()), registry_before);
    // The folder is named in the answer although it does not exist; asking for the catalogue must
    // not create it.
    EXPECT_FALSE(std::filesystem::exists(home.vst3_dir()));
}

TEST_F(Catalog, without_a_registry_every_plugin_with_a_build_is_to_install) {
    hub.on("catalog", 200, R"({"account":{"email":"a@b.c"},"plugins":[
        {"slug":"x","name":"X","product":"X","latest":{"version":"1"}}]})");
    // The file starts with a UTF-8 byte order mark, so it counts as no registry although the JSON
    // after it is well formed. Had it been read, "x" would be installed at "1" and the state would
    // be "current".
    test::write_file(home.installed_path(), "\xEF\xBB\xBF{\"x\":\"1\"}");
    const auto outcome = call_command(context, "fetch_catalog");
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ((*outcome)["plugins"][0]["state"], "install");
    EXPECT_TRUE((*outcome)["plugins"][0]["installed"].is_null());
}

TEST_F(Catalog, fails_with_the_service_texts_and_keeps_the_token) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // A failed status gives the service's own "error" text if the body has one, and otherwise the
    // status line. A 200 answer fails as a whole when its body breaks the expected form: a missing
    // account, a null where the field may only be absent, as with "size" and "is_free", or text
    // after the closing brace.
    const Case cases[] = {
        {401, "", "Request failed (401 Unauthorized)"},
        {500, R"({"error":"Down for maintenance."})", "Down for maintenance."},
        {503, "<html>busy</html>", "Request failed (503 Service Unavailable)"},
        {200, R"({"plugins":[]})", "error decoding response body"},
        {200,
         R"({"account":{"email":"a"},"plugins":[{"slug":"x","name":"X","product":"X","latest":{"version":"1","size":null}}]})",
         "error decoding response body"},
        {200, R"({"account":{"email":"a"},"plugins":[{"slug":"x","name":"X","product":"X","is_free":null}]})",
         "error decoding response body"},
        {200, R"({"account":{"email":"a"},"plugins":[]} x)", "error decoding response body"},
    };
    for (const auto& c : cases) {
        hub.on("catalog", c.status, c.body);
        const auto outcome = call_command(context, "fetch_catalog");
        ASSERT_FALSE(outcome) << c.body;
        EXPECT_EQ(outcome.error(), c.error);
        // Not even a 401 signs the user out here; the stored token stays as it was.
        EXPECT_EQ(store->read_token(), "tok");
    }
}

TEST_F(Catalog, an_unreachable_service_fails_with_the_client_text) {
    const std::string unreachable = test::unreachable_base_url();
    // Only the address changes, so the session check still passes and the failure comes from
    // sending the request. The text carries the full URL with its query.
    context.locations.api_base = unreachable;
    const auto outcome = call_command(context, "fetch_catalog");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              "error sending request for url (" + unreachable + "/api/hub/catalog?platform=win)");
}

TEST_F(Catalog, an_empty_catalogue_still_has_the_account_and_folder) {
    hub.on("catalog", 200, R"({"account":{"email":"a@b.c"},"plugins":[]})");
    const auto outcome = call_command(context, "fetch_catalog");
    ASSERT_TRUE(outcome) << outcome.error();
    // A display name missing from the answer becomes empty text, while an empty plug-in list is
    // still an array.
    EXPECT_EQ(dump_compact(*outcome),
              R"({"account":{"email":"a@b.c","display_name":""},"plugins":[],"vst3_dir":)" +
                  Json(path_to_text(home.vst3_dir())).dump() + "}");
}

TEST_F(Catalog, only_a_service_that_gives_no_answer_at_all_lets_the_kept_catalogue_stand_in) {
    const std::string answer =
        R"({"account":{"email":"a@b.c"},"plugins":[{"slug":"x","name":"X","product":"X","latest":{"version":"1"}}]})";
    const auto catalog_or_kept = [&] { return call_command(context, "catalog_or_kept"); };

    // Nothing kept yet: the service's own failure.
    const std::string service = context.locations.api_base;
    context.locations.api_base = test::unreachable_base_url();
    ASSERT_FALSE(catalog_or_kept());
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with this prefix. It is the second failing call, which also shows that the first one
    // kept nothing.
    EXPECT_EQ(catalog_or_kept().error().rfind("error sending request for url (", 0), 0u);

    context.locations.api_base = service;
    hub.on("catalog", 200, answer);
    const auto online = catalog_or_kept();
    ASSERT_TRUE(online) << online.error();
    EXPECT_EQ(online->at("offline"), false);
    // Online, the catalogue is wrapped unchanged beside the "offline" flag.
    EXPECT_EQ(online->at("catalog"), *call_command(context, "fetch_catalog"));
    // Saved only after the catalogue was kept. At that time "x" was not installed, so its state
    // was "install"; this entry makes the two moments differ for the last check.
    ASSERT_TRUE(save_registry(system_disk(), home.installed_path(), {{"x", "1"}}));

    // The service answered, however badly: its text, not the kept catalogue.
    for (const auto& [status, body] : {std::pair{500, std::string(R"({"error":"Down."})")},
                                       std::pair{401, std::string()}, std::pair{200, std::string("{")}}) {
        // A server error, a refused session and broken JSON with status 200 all count as answers.
        // A kept catalogue exists by now, so a wrong fallback would succeed and be caught.
        hub.on("catalog", status, body);
        const auto outcome = catalog_or_kept();
        ASSERT_FALSE(outcome) << status;
        EXPECT_NE(outcome.error().rfind("error sending request", 0), 0u) << outcome.error();
    }

    // No answer at all: the kept one, with the registry as it is now.
    context.locations.api_base = test::unreachable_base_url();
    const auto offline = catalog_or_kept();
    ASSERT_TRUE(offline) << offline.error();
    EXPECT_EQ(offline->at("offline"), true);
    EXPECT_TRUE(offline->at("fetched_at").is_string());
    // "current" and not "install" shows that the service's part is kept and the states are worked
    // out again from the registry on each call.
    EXPECT_EQ(offline->at("catalog").at("plugins").at(0).at("state"), "current");
}

TEST(OfflineNotice, names_the_use_and_the_local_time_or_the_text_as_it_is) {
    // A text that cannot be read as a time goes into the sentence as it stands.
    EXPECT_EQ(offline_notice(OfflineUse::Using, "yesterday"),
              "Offline \u2014 using the catalogue from yesterday.");
    const std::string showing = offline_notice(OfflineUse::Showing, "2026-12-17T14:02:05Z");
    EXPECT_EQ(showing.rfind("Offline \u2014 showing the catalogue from ", 0), 0u) << showing;
    // "HH:MM." in whatever zone the machine is in.
    const std::string clock = showing.substr(showing.size() - 6);
    // In UTC the last six characters are "14:02.", with the colon at index 2 and the full stop at
    // index 5. The hour depends on the machine's zone, so its first character is only checked to
    // be a digit.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(clock[0])) && clock[2] == ':' && clock[5] == '.')
        << showing;
    EXPECT_EQ(clock.substr(3, 2), "02");
}

} // namespace
} // namespace varn
