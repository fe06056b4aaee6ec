// The hub endpoints through HTTP on loopback, against a database seeded with the demo.

#include "demo_catalog.h"
#include "demo_settings.h"
#include "service_fixture.h"
#include "session_token.h"
#include "sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace varn::server::testing {
namespace {

using Json = nlohmann::ordered_json;

// Signs in, reads the catalogue, downloads archives and asks for updates, comparing status codes,
// JSON members and error texts with literal expectations. The DemoService tests share one seeded
// database and one running service, so they fetch tokens of their own and leave the catalogue as
// they found it. The EmptyService tests each start a service on a fresh folder and fill its stores
// directly, to reach states that the demo data does not have. Objects are parsed as ordered_json,
// which keeps members as they were sent, so the key lists compared through keys_of check the order
// of members as well as their names.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Parses without exceptions: a body that is not JSON becomes a discarded value, fails is_object
// and gives the marker text, so the comparison fails with a readable message instead of a throw.
// `result` is dereferenced unchecked, so callers assert first that a response arrived.
std::string error_of(const httplib::Result& result) {
    const Json body = Json::parse(result->body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : "<no error member>";
}

// Seeding and starting happen once for the suite, not once per test. State that a test leaves
// behind is therefore seen by the tests after it; a new test that changes plug-ins, builds or
// releases would disturb the counts and versions expected here.
class DemoService : public ::testing::Test {
  protected:
    // An ASSERT here only leaves this function, so after a failed seeding s_service stays null and
    // SetUp reports it for each test. The inner block ends the life of the seeding handle before
    // the service starts on the same path.
    static void SetUpTestSuite() {
        s_folder = std::make_unique<TempFolder>();
        const auto path = s_folder->path() / "hub.db";
        {
            auto database = Database::open(path, OpenMode::CreateIfMissing);
            ASSERT_TRUE(database) << database.error();
            auto seeded = seed_demo(*database, ArchiveStorage::beside(path));
            ASSERT_TRUE(seeded) << seeded.error();
        }
        s_service = RunningService::start(path);
    }
    // The service goes first because it works on files inside the folder.
    static void TearDownTestSuite() {
        s_service.reset();
        s_folder.reset();
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so client() and base_url() are
    // not reached through a null s_service.
    void SetUp() override { ASSERT_TRUE(s_service); }

    static httplib::Client client() { return s_service->client(); }
    // Uses EXPECT because ASSERT needs a function that returns void. Without a response the result
    // is a null value, and a body that does not parse gives a discarded one; neither passes the
    // is_object check that callers can make.
    static Json catalogue(const std::string& token, const std::string& platform = "win") {
        auto http = client();
        auto result = http.Get("/api/hub/catalog?platform=" + platform, bearer(token));
        EXPECT_TRUE(result && result->status == 200);
        return result ? Json::parse(result->body, nullptr, false) : Json();
    }

    // `inline` lets the static members be defined inside the class, and the pointers let the suite
    // functions decide when folder and service begin and end.
    static inline std::unique_ptr<TempFolder> s_folder;
    static inline std::unique_ptr<RunningService> s_service;
};

TEST_F(DemoService, login_answers_a_token_and_the_account) {
    auto http = client();
    auto result = http.Post(
        "/api/hub/login",
        R"json({"email":"demo@ombrel.example","label":"Ombrel Hub (win)","password":"varn-demo-2026","platform":"win"})json",
        "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    const Json body = Json::parse(result->body);
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"token", "email", "display_name"}));
    const std::string token = body["token"];
    EXPECT_EQ(token.size(), 43u); // 32 bytes in URL-safe base64 without padding
    // URL-safe base64 uses "-" and "_" in place of "+" and "/". The cast matters because isalnum
    // is undefined for negative values, which a plain char can hold.
    EXPECT_TRUE(std::ranges::all_of(
        token, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }));
    EXPECT_EQ(body["email"], demo_email);
    EXPECT_EQ(body["display_name"], demo_display_name);
    EXPECT_NE(demo_token(http), token) << "every sign-in gets its own token";
}

// Separates requests of the wrong shape (400, or 413 by size) from well-formed ones whose
// credentials do not match (401). A wrong password and an unknown address get the same text, so
// the answer does not tell which addresses have an account.
TEST_F(DemoService, login_refuses_bad_input_and_wrong_credentials) {
    // `what` labels a row in the failure output, where the body itself could be empty, unprintable
    // or 20,000 characters long.
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string error;
    };
    // An empty e-mail is still a string, so it counts as a wrong credential and not as a missing
    // member. A null password is present but of the wrong type, which gives a different text from
    // leaving it out. The byte 0xff cannot occur in UTF-8, so that row fails in the JSON parser
    // even though its brackets and quotes are complete.
    const std::vector<Case> cases = {
        {"wrong password", R"({"email":"demo@ombrel.example","password":"wrong-password"})", 401,
         "Invalid e-mail or password."},
        {"unknown account", R"({"email":"nobody@ombrel.example","password":"varn-demo-2026"})", 401,
         "Invalid e-mail or password."},
        {"empty e-mail", R"({"email":"","password":"varn-demo-2026"})", 401, "Invalid e-mail or password."},
        {"malformed JSON", R"({"email":"demo@ombrel.example",)", 400, "The request body is not valid JSON."},
        {"empty body", "", 400, "The request body is not valid JSON."},
        {"invalid UTF-8", "{\"email\":\"\xff\",\"password\":\"x\"}", 400,
         "The request body is not valid JSON."},
        {"array", R"(["demo@ombrel.example","varn-demo-2026"])", 400,
         "The request body must be a JSON object."},
        {"e-mail a number", R"({"email":42,"password":"varn-demo-2026"})", 400,
         "The member \"email\" must be a string."},
        {"password null", R"({"email":"demo@ombrel.example","password":null})", 400,
         "The member \"password\" must be a string."},
        {"password missing", R"({"email":"demo@ombrel.example"})", 400,
         "The member \"password\" is missing."},
        {"label an object", R"({"email":"demo@ombrel.example","password":"varn-demo-2026","label":{}})", 400,
         "The member \"label\" must be a string."},
        {"oversized body", R"({"email":"demo@ombrel.example","password":")" + std::string(20000, 'x') + "\"}",
         413, "The request body is too large."},
    };
    auto http = client();
    for (const Case& c : cases) {
        auto result = http.Post("/api/hub/login", c.body, "application/json");
        ASSERT_TRUE(result) << c.what;
        EXPECT_EQ(result->status, c.status) << c.what;
        EXPECT_EQ(error_of(result), c.error) << c.what;
    }
}

TEST_F(DemoService, login_matches_the_e_mail_address_without_regard_to_case) {
    auto http = client();
    auto result =
        http.Post("/api/hub/login", R"({"email":"Demo@Ombrel.Example","password":"varn-demo-2026"})",
                  "application/json");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    EXPECT_EQ(Json::parse(result->body)["email"], demo_email) << "the stored spelling is answered";
}

// Two texts are told apart: without a usable bearer token the caller is asked to sign in, while a
// token that matches no session is answered as an ended session. All of them are status 401.
TEST_F(DemoService, endpoints_with_a_token_refuse_a_missing_or_unknown_one) {
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string error;
    };
    // "Bearer " with nothing after it counts as no token, and so does another scheme. The
    // 4,000-character token shows that length alone does not lead to a different kind of error.
    const std::vector<Case> cases = {
        {"no header", {}, "Sign in to continue."},
        {"empty bearer", {{"Authorization", "Bearer "}}, "Sign in to continue."},
        {"other scheme", {{"Authorization", "Basic ZGVtbzpkZW1v"}}, "Sign in to continue."},
        {"unknown token", bearer("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
         "Your session has ended. Please sign in again."},
        {"huge token", bearer(std::string(4000, 'a')), "Your session has ended. Please sign in again."},
    };
    auto http = client();
    for (const Case& c : cases) {
        // Apart from the token both requests are valid, with a plug-in and channel that the demo
        // offers, so the 401 can only come from the token check.
        for (const char* path : {"/api/hub/catalog?platform=win",
                                 "/api/hub/download?slug=prism-eq&platform=win&channel=stable"}) {
            auto result = http.Get(path, c.headers);
            ASSERT_TRUE(result) << c.what << " " << path;
            EXPECT_EQ(result->status, 401) << c.what << " " << path;
            EXPECT_EQ(error_of(result), c.error) << c.what << " " << path;
        }
        auto result = http.Post("/api/hub/logout", c.headers, "", "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 401) << c.what << " at logout";
    }
}

// Only the scheme word changes its case; the token after it is sent exactly as it was issued.
TEST_F(DemoService, the_bearer_scheme_is_read_without_regard_to_case) {
    auto http = client();
    const std::string token = demo_token(http);
    auto result = http.Get("/api/hub/catalog?platform=win", {{"Authorization", "bEaReR " + token}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

// Both tokens belong to the same account, which shows that logout ends one session and not all
// sessions of the account.
TEST_F(DemoService, logout_revokes_only_its_own_token) {
    auto http = client();
    const std::string first = demo_token(http);
    const std::string second = demo_token(http);
    // Stops early when the sign-in itself gave nothing, since the checks below would then fail for
    // a misleading reason.
    ASSERT_FALSE(first.empty());

    auto logout = http.Post("/api/hub/logout", bearer(first), "", "application/json");
    ASSERT_TRUE(logout);
    EXPECT_EQ(logout->status, 204);

    // A revoked token is answered like one that never existed, with the ended-session text.
    auto revoked = http.Get("/api/hub/catalog?platform=win", bearer(first));
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->status, 401);
    EXPECT_EQ(error_of(revoked), "Your session has ended. Please sign in again.");
    auto still_valid = http.Get("/api/hub/catalog?platform=win", bearer(second));
    ASSERT_TRUE(still_valid);
    EXPECT_EQ(still_valid->status, 200);
    // Logout is not idempotent: the token is already invalid, so the second call fails at the
    // token check with 401 instead of answering 204 again.
    auto again = http.Post("/api/hub/logout", bearer(first), "", "application/json");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
}

TEST_F(DemoService, the_demo_catalogue_has_the_promised_shape) {
    auto http = client();
    const Json body = catalogue(demo_token(http));
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(keys_of(body), (std::vector<std::string>{"account", "plugins"}));
    // The braces hold pairs that start with a string, which the JSON library reads as an object
    // with two members and not as an array of arrays.
    EXPECT_EQ(body["account"], (Json{{"email", demo_email}, {"display_name", demo_display_name}}));

    const Json& plugins = body["plugins"];
    ASSERT_EQ(plugins.size(), 8u);
    // A set keeps each value once, so ending up with {false, true} means that at least one plug-in
    // is free and at least one is paid, whatever their number.
    std::set<bool> pricing;
    std::vector<std::string> without_build;
    for (const Json& plugin : plugins) {
        EXPECT_EQ(keys_of(plugin),
                  (std::vector<std::string>{"slug", "name", "product", "latest", "is_free"}));
        pricing.insert(plugin["is_free"].get<bool>());
        // A plug-in without a build for the platform stays in the list with a null `latest`. The
        // loop must skip it before reading members such as `size`, and its slug is checked after
        // the loop.
        if (plugin["latest"].is_null()) {
            without_build.push_back(plugin["slug"]);
            continue;
        }
        const Json& latest = plugin["latest"];
        EXPECT_EQ(keys_of(latest), (std::vector<std::string>{"version", "size", "sha256", "release_notes",
                                                             "min_os", "download_url"}));
        EXPECT_GT(latest["size"].get<std::uint64_t>(), 0u);
        // A SHA-256 digest has 32 bytes, written as two hex digits each, hence 64 characters.
        EXPECT_EQ(latest["sha256"].get<std::string>().size(), 64u);
        // The demo notes span several lines, so a newline found here has survived storage and JSON
        // encoding.
        EXPECT_NE(latest["release_notes"].get<std::string>().find('\n'), std::string::npos) << plugin["slug"];
        // The address is absolute and carries the platform and channel, so a client can use it
        // without putting a query together itself.
        EXPECT_EQ(latest["download_url"], s_service->base_url() +
                                              "/api/hub/download?slug=" + plugin["slug"].get<std::string>() +
                                              "&platform=win&channel=stable");
    }
    EXPECT_EQ(pricing, (std::set<bool>{false, true})) << "free and paid plug-ins";
    EXPECT_EQ(without_build, std::vector<std::string>{"atlas-tuner"});
    // Looks the plug-in up by slug so that the check does not depend on the order of the list; the
    // assertion below comes before the iterator is dereferenced.
    const auto lumen =
        std::ranges::find_if(plugins, [](const Json& p) { return p["slug"] == "lumen-delay"; });
    ASSERT_NE(lumen, plugins.end());
    EXPECT_EQ((*lumen)["latest"]["version"], "1.4.0") << "the newer of its two builds";
}

// The mirror image of the Windows catalogue: on "mac" only atlas-tuner has a build, while on "win"
// it is the one plug-in without.
TEST_F(DemoService, the_catalogue_offers_each_platform_its_own_builds) {
    auto http = client();
    const Json mac = catalogue(demo_token(http), "mac");
    ASSERT_TRUE(mac.is_object());
    for (const Json& plugin : mac["plugins"]) {
        // Compares two booleans. For atlas-tuner both sides are false, so a build must be there;
        // for another slug, say prism-eq, both are true, so `latest` must be null.
        EXPECT_EQ(plugin["latest"].is_null(), plugin["slug"] != "atlas-tuner") << plugin["slug"];
    }
    // A missing platform is refused with 400; the service does not fall back to a default.
    auto missing = http.Get("/api/hub/catalog", bearer(demo_token(http)));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(error_of(missing), "The query parameter \"platform\" is missing.");
}

// Ties the two endpoints together: size and digest in the catalogue must describe the very bytes
// that the download sends, since a client can check its copy only against them.
TEST_F(DemoService, download_delivers_the_archive_that_the_catalogue_describes) {
    auto http = client();
    const std::string token = demo_token(http);
    const Json body = catalogue(token);
    // Counts the archives so that the test cannot pass by skipping everything. Eight plug-ins less
    // atlas-tuner, which has no Windows build, leave 7.
    int downloaded = 0;
    for (const Json& plugin : body["plugins"]) {
        if (plugin["latest"].is_null()) {
            continue;
        }
        const std::string slug = plugin["slug"];
        auto result =
            http.Get("/api/hub/download?slug=" + slug + "&platform=win&channel=stable", bearer(token));
        ASSERT_TRUE(result) << slug;
        ASSERT_EQ(result->status, 200) << slug;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/zip");
        EXPECT_EQ(result->body.size(), plugin["latest"]["size"].get<std::uint64_t>()) << slug;
        EXPECT_EQ(sha256_hex(result->body), plugin["latest"]["sha256"]) << slug;
        // These four bytes open a local file header, so the archive begins with an entry; an empty
        // ZIP would start with a different signature.
        EXPECT_TRUE(result->body.starts_with("PK\x03\x04")) << slug;
        ++downloaded;
    }
    EXPECT_EQ(downloaded, 7);
}

TEST_F(DemoService, download_refuses_unknown_plugins_missing_builds_and_missing_parameters) {
    struct Case {
        std::string query;
        int status;
        std::string error;
    };
    // An unknown slug and a known plug-in without a matching build are both 404 but differ in
    // text, and the second names the plug-in by its display name. The "beta" row gets the platform
    // text although only the channel has no build. An empty slug is treated like an absent one.
    const std::vector<Case> cases = {
        {"slug=no-such-plugin&platform=win&channel=stable", 404, "There is no plug-in \"no-such-plugin\"."},
        {"slug=atlas-tuner&platform=win&channel=stable", 404,
         "No build of Atlas Tuner is available for this platform."},
        {"slug=prism-eq&platform=win&channel=beta", 404,
         "No build of Prism EQ is available for this platform."},
        {"platform=win&channel=stable", 400, "The query parameter \"slug\" is missing."},
        {"slug=&platform=win&channel=stable", 400, "The query parameter \"slug\" is missing."},
        {"slug=prism-eq&channel=stable", 400, "The query parameter \"platform\" is missing."},
    };
    auto http = client();
    const std::string token = demo_token(http);
    for (const Case& c : cases) {
        auto result = http.Get("/api/hub/download?" + c.query, bearer(token));
        ASSERT_TRUE(result) << c.query;
        EXPECT_EQ(result->status, c.status) << c.query;
        EXPECT_EQ(error_of(result), c.error) << c.query;
    }
}

// The request carries no Authorization header, so a hub can look for its own update before anyone
// has signed in.
TEST_F(DemoService, update_answers_the_published_release_without_a_token) {
    auto http = client();
    auto result = http.Get("/api/hub/update?platform=win");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    const Json body = Json::parse(result->body);
    EXPECT_EQ(keys_of(body),
              (std::vector<std::string>{"version", "notes", "download_url", "sha256", "published_at"}));
    EXPECT_EQ(body["version"], demo_release_version);
    EXPECT_EQ(body["download_url"], demo_release_url);
    // Iterating a JSON object this way visits its values, so this demands a string for all five
    // members and would reject a null.
    EXPECT_TRUE(std::ranges::all_of(body, [](const Json& value) { return value.is_string(); }));

    auto other = http.Get("/api/hub/update?platform=mac");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    EXPECT_EQ(error_of(other), "No hub release is published for this platform.");
}

// A known path with the wrong method gets 405 and the name of the right one. The POST to the
// catalogue has no token and still gets 405 rather than 401, so the method is judged before the
// sign-in.
TEST_F(DemoService, unknown_paths_and_wrong_methods_get_json_errors) {
    struct Case {
        std::string method;
        std::string path;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/hub/nothing", 404, "Not found."},
        {"GET", "/", 404, "Not found."},
        {"GET", "/api/hub/login", 405, "Use POST for this endpoint."},
        {"POST", "/api/hub/catalog", 405, "Use GET for this endpoint."},
    };
    auto http = client();
    for (const Case& c : cases) {
        // The table holds only GET and POST; another method name would silently be sent as POST.
        auto result = c.method == "GET" ? http.Get(c.path) : http.Post(c.path, "", "application/json");
        ASSERT_TRUE(result) << c.path;
        EXPECT_EQ(result->status, c.status) << c.path;
        EXPECT_EQ(error_of(result), c.error) << c.path;
    }
}

TEST(EmptyService, update_is_404_when_no_release_is_published_and_the_newest_release_wins) {
    TempFolder folder;
    auto service = RunningService::start(folder.path() / "hub.db");
    ASSERT_TRUE(service);
    auto http = service->client();
    auto none = http.Get("/api/hub/update?platform=win");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    EXPECT_EQ(error_of(none), "No hub release is published for this platform.");

    CatalogStore catalog(service->database());
    // Publishes the higher version first. The answer must be 0.3.1, which shows that the order of
    // publishing decides and not a comparison of version numbers, so an older version can be
    // offered again by publishing it.
    for (const char* version : {"0.4.0", "0.3.1"}) {
        ReleaseInfo release;
        release.version = version;
        release.download_url = std::string("https://ombrel.example/hub/") + version;
        ASSERT_TRUE(catalog.publish_release(release));
    }
    auto latest = http.Get("/api/hub/update?platform=win");
    ASSERT_TRUE(latest);
    ASSERT_EQ(latest->status, 200);
    EXPECT_EQ(Json::parse(latest->body)["version"], "0.3.1") << "the release published last";
}

// Builds the account and session straight in the stores, without a login request. The password
// hash is a placeholder that no sign-in here reads.
TEST(EmptyService, a_catalogue_without_plugins_is_an_empty_list) {
    TempFolder folder;
    auto service = RunningService::start(folder.path() / "hub.db");
    ASSERT_TRUE(service);
    AccountStore accounts(service->database());
    ASSERT_TRUE(accounts.add_account("solo@ombrel.example", "", "$argon2id$unused"));
    auto account = accounts.find_login("solo@ombrel.example");
    // Two levels are checked: the outer one says whether the query worked, the inner one whether
    // it found an account.
    ASSERT_TRUE(account && account->has_value());
    // The store receives the digest of the token while the client sends the token itself, so the
    // service must digest the header value before looking it up.
    ASSERT_TRUE(accounts.add_session((*account)->account.id, token_digest("fixed-token"), "", ""));
    auto http = service->client();
    auto result = http.Get("/api/hub/catalog?platform=win", bearer("fixed-token"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    // Compares the raw body, which shows that no plug-ins are sent as [] and an empty name as "",
    // not as null or by leaving the member out.
    EXPECT_EQ(result->body, R"({"account":{"email":"solo@ombrel.example","display_name":""},"plugins":[]})");
}

TEST(EmptyService, a_build_whose_archive_is_gone_is_a_server_error_not_a_crash) {
    TempFolder folder;
    auto service = RunningService::start(folder.path() / "hub.db");
    ASSERT_TRUE(service);
    const auto storage = ArchiveStorage::beside(folder.path() / "hub.db");
    // The smallest ZIP there is: an end-of-central-directory record of 4 signature bytes and 18
    // zero bytes, together the 22 bytes expected below.
    auto stored = storage.store_bytes(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    ASSERT_TRUE(stored);
    // Platform and channel are left at the defaults of BuildInfo; the request for win and stable
    // below finds the build, so those are the defaults.
    BuildInfo build;
    build.version = "1.0.0";
    build.archive = stored->file_name;
    build.size = stored->size;
    build.sha256 = stored->sha256;
    ASSERT_TRUE(CatalogStore(service->database()).add_build({"gone", "Gone", "Gone"}, Pricing::Free, build));
    ASSERT_TRUE(AccountStore(service->database()).add_account("solo@ombrel.example", "", "$argon2id$unused"));
    // Relies on the first account in a fresh database having the id 1.
    ASSERT_TRUE(AccountStore(service->database()).add_session(1, token_digest("fixed-token"), "", ""));
    auto http = service->client();
    // The same request must succeed first; otherwise the 500 further down could come from the
    // setup and not from the removed file.
    auto present = http.Get("/api/hub/download?slug=gone&platform=win&channel=stable", bearer("fixed-token"));
    ASSERT_TRUE(present);
    EXPECT_EQ(present->status, 200);
    EXPECT_EQ(present->body.size(), 22u);

    // Only the file goes, while the database still lists the build. The caller asked for something
    // that the catalogue offers, so the answer is 500 and not 404.
    std::filesystem::remove(storage.path_of(stored->file_name));
    auto missing = http.Get("/api/hub/download?slug=gone&platform=win&channel=stable", bearer("fixed-token"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 500);
    EXPECT_EQ(error_of(missing), "The archive of Gone 1.0.0 is missing from the hub service.");
}

} // namespace
} // namespace varn::server::testing
