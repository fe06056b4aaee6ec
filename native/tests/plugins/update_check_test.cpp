// check_for_update through the bridge, against the test hub.

#include "base/identity.h"
#include "base/strict_json.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "support/test_hub.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

using test::call_command;

// A complete release record in which the version alone varies. The version is pasted in without
// JSON escaping, so it must not contain quotes or backslashes.
std::string release(const std::string& version) {
    return R"({"version":")" + version +
           R"(","notes":"Faster.","download_url":"https://example.test/hub","sha256":"ab","published_at":"2025-01-02"})";
}

// Runs the command against a hub on this machine, with a token in the store so that a leaked
// Authorization header would be seen.
class UpdateCheck : public ::testing::Test {
  protected:
    test::TestHub hub;
    // A stored session must not be sent: the check works for everyone.
    CommandContext context = test::hub_context(std::make_shared<test::MemoryCredentialStore>("tok"), hub);
};

// A 404 means that there is no release and answers null, as does a release that is not newer. A
// success status with an unusable body is a decoding error, and other failure statuses give the
// hub's own error text or else the status with its phrase.
TEST_F(UpdateCheck, answers_by_status_and_body) {
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> result; // compact JSON; none for a failure
        std::string error;
    };
    // The members stand in the order in which the command writes them. The case that sends them
    // shuffled and with an "extra" member must give this same text, so the record is decoded and
    // written anew rather than passed through.
    const std::string newer =
        R"({"version":"0.3.0","notes":"Faster.","download_url":"https://example.test/hub",)"
        R"("sha256":"ab","published_at":"2025-01-02"})";
    // In the result column "null" is a successful answer without an update, whereas nullopt stands
    // for a failed command.
    const Case cases[] = {
        {404, "", "null", ""},
        {404, R"({"error":"No release."})", "null", ""},
        {200, release("0.3.0"), newer, ""},
        {200,
         R"({"extra":[1],"version":"0.3.0","published_at":"2025-01-02","sha256":"ab",)"
         R"("download_url":"https://example.test/hub","notes":"Faster."})",
         newer, ""},
        {200, release(std::string(identity::version)), "null", ""},
        {200, release("0.1.9"), "null", ""},
        {201, release("0.3.0"), newer, ""},
        {200, R"({"version":"0.3.0","notes":"","download_url":"u","published_at":"p"})", std::nullopt,
         "error decoding response body"},
        {200, R"({"version":"0.3.0","notes":"","download_url":"u","sha256":"s"})", std::nullopt,
         "error decoding response body"},
        {200, R"({"version":"0.3.0","notes":null,"download_url":"u","sha256":"s","published_at":"p"})",
         std::nullopt, "error decoding response body"},
        {200, "null", std::nullopt, "error decoding response body"},
        {200, "", std::nullopt, "error decoding response body"},
        {200, release("0.3.0") + " x", std::nullopt, "error decoding response body"},
        {500, R"({"error":"Release database offline."})", std::nullopt, "Release database offline."},
        {500, "<html></html>", std::nullopt, "Request failed (500 Internal Server Error)"},
        {403, "", std::nullopt, "Request failed (403 Forbidden)"},
    };
    for (const auto& c : cases) {
        // Setting the answer again replaces the one of the previous case, so the cases can share
        // one hub.
        hub.on("update", c.status, c.body);
        const auto outcome = call_command(context, "check_for_update");
        if (c.result) {
            ASSERT_TRUE(outcome) << c.status << " " << c.body << ": " << outcome.error();
            EXPECT_EQ(dump_compact(*outcome), *c.result) << c.body;
        } else {
            ASSERT_FALSE(outcome) << c.status << " " << c.body;
            EXPECT_EQ(outcome.error(), c.error) << c.body;
        }
    }
    // Looks back over the requests of the whole table: the query names the platform, and the
    // stored token was left out.
    for (const auto& request : hub.requests_to("update")) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/api/hub/update?platform=win");
        EXPECT_FALSE(request.header("Authorization"));
    }
}

// Compared as text, "0.10.0" would sort before "0.2.0"; compared as numbers, 10 is greater than 2.
// The expected values fit a running version of 0.2.0, since "0.2.1" counts as newer and "0.2" does
// not, so they need another look when that version changes.
TEST_F(UpdateCheck, compares_versions_as_numbers_against_the_running_hub) {
    struct Case {
        std::string version;
        bool newer;
    };
    // A part with anything but a number in it counts as 0. The "1-beta" of "0.2.1-beta" therefore
    // gives 0.2.0, which is not newer, while "1.0.0-rc1" still wins by its first part. A capital
    // "V" is not dropped as "v" is, so "V9.0.0" reads as 0.0.0.
    const Case cases[] = {{"0.10.0", true}, {"v0.2.1", true},   {"1.0.0-rc1", true}, {"0.2.1-beta", false},
                          {"0.2", false},   {"0.2.1.5", false}, {" 1.0.0", false},   {"latest", false},
                          {"", false},      {"V9.0.0", false}};
    for (const auto& c : cases) {
        hub.on("update", 200, release(c.version));
        const auto outcome = call_command(context, "check_for_update");
        ASSERT_TRUE(outcome) << outcome.error();
        // A null answer means that no update is offered; anything else is the release record.
        EXPECT_EQ(!outcome->is_null(), c.newer) << c.version;
        if (c.newer) {
            // The version comes back as it was published: "v0.2.1" keeps its "v".
            EXPECT_EQ((*outcome)["version"], c.version);
        }
    }
}

} // namespace
} // namespace varn
