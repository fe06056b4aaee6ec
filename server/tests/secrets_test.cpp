// Passwords and tokens are kept only as hashes and never written to the log or the console.

#include "demo_settings.h"
#include "service_cli.h"
#include "service_fixture.h"
#include "session_token.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varn::server::testing {
namespace {

constexpr const char* new_password = "correct horse battery staple";

// Runs the command line inside the test process, with `input` in place of the keyboard. Both
// output streams are joined in `output`, so a secret printed to either one is found. Each call
// replaces the earlier text.
int run_cli(const std::vector<std::string>& args, const std::string& input, std::string& output) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_service_cli(args, CliStreams{in, out, err, false});
    output = out.str() + err.str();
    return status;
}

// Follows one password and one token through the whole service: the command line takes the
// password, a login trades it for a token, and a catalog request uses that token. Only then are
// the tables, the database files and the log searched for both.
TEST(Secrets, passwords_and_tokens_are_stored_only_as_hashes_and_never_logged) {
    TempFolder folder;
    const auto db = folder.path() / "hub.db";
    std::string cli_output;
    ASSERT_EQ(run_cli({"init", db.string()}, "", cli_output), 0) << cli_output;
    // The password is sent as a line of input, not as an argument.
    ASSERT_EQ(run_cli({"add-user", db.string(), "maker@ombrel.example", "--display-name", "Maker"},
                      std::string(new_password) + "\n", cli_output),
              0)
        << cli_output;
    EXPECT_EQ(cli_output.find(new_password), std::string::npos);

    auto service = RunningService::start(db);
    ASSERT_TRUE(service);
    auto http = service->client();
    auto login =
        http.Post("/api/hub/login",
                  nlohmann::json{{"email", "maker@ombrel.example"}, {"password", new_password}}.dump(),
                  "application/json");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200) << login->body;
    const std::string token = nlohmann::json::parse(login->body)["token"];
    auto catalog = http.Get("/api/hub/catalog?platform=win", bearer(token));
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->status, 200);

    auto accounts = service->database().query("SELECT password_hash FROM accounts");
    auto sessions = service->database().query("SELECT token_sha256 FROM sessions");
    ASSERT_TRUE(accounts && sessions);
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_TRUE(column_text(accounts->front(), 0).starts_with("$argon2id$"));
    ASSERT_EQ(sessions->size(), 1u);
    // The token exists in plain form only in the login answer, so the stored value is checked by
    // hashing that token again.
    EXPECT_EQ(column_text(sessions->front(), 0), token_digest(token));

    // Stopped before reading, so that no request is still writing and the log is complete.
    service->stop();
    // SQLite may still hold recent commits in the -wal file, and searching the main file alone
    // could miss them. If there is no such file, read_file adds nothing.
    const std::string stored = read_file(db) + read_file(db.string() + "-wal");
    // A search through empty text would find no secret and prove nothing.
    ASSERT_FALSE(stored.empty());
    for (const std::string& secret : {std::string(new_password), token}) {
        EXPECT_EQ(stored.find(secret), std::string::npos) << "the database file holds a secret";
        EXPECT_EQ(service->log().find(secret), std::string::npos) << "the log holds a secret";
    }
    // Shows that the login request was logged, so the searches above did not pass merely because
    // the log was empty.
    EXPECT_NE(service->log().find("POST /api/hub/login 200"), std::string::npos) << service->log();
}

TEST(Secrets, a_password_on_the_command_line_is_refused) {
    TempFolder folder;
    const auto db = folder.path() / "hub.db";
    std::string output;
    ASSERT_EQ(run_cli({"init", db.string()}, "", output), 0);
    // Status 2 alone is not enough: the refusal must not repeat the password in its message
    // either, which the next check covers.
    EXPECT_EQ(
        run_cli({"add-user", db.string(), "a@ombrel.example", "--password", "secret-secret"}, "", output), 2);
    EXPECT_EQ(output.find("secret-secret"), std::string::npos);
}

TEST(Secrets, tokens_are_random_url_safe_and_hashed_with_sha256) {
    auto first = new_session_token();
    auto second = new_session_token();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // 43 characters is the length of 32 bytes in base64url without padding: 256 bits at 6 bits a
    // character make 42.7, rounded up. The alphabet below has - and _ where plain base64 has + and
    // /.
    EXPECT_EQ(first->size(), 43u);
    EXPECT_EQ(first->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // The SHA-256 test vector of "abc".
    EXPECT_EQ(token_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace varn::server::testing
