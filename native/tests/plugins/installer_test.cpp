// install_plugin and uninstall_plugin through the bridge, against the test hub.

#include "base/strict_json.h"
#include "plugin_shelf.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::call_command;
using test::read_file;

// Runs the install, uninstall and catalogue commands through call_command and compares each
// outcome with what reached the disk and the hub. A test puts a build on the shelf, turns its
// catalogue row into arguments with plugin_args, runs the command, then reads the bundle folder,
// the registry file and the recorded requests. The credential store is shared with the context, so
// deleting or saving the token in a test signs the commands out or in. Rows have to be built after
// the shelf holds the version they are to name.
class Installer : public ::testing::Test {
  protected:
    // The install state fetch_catalog gives the row of `slug`, or "(none)".
    std::string state_of(const std::string& slug) {
        const auto catalog = call_command(context, "fetch_catalog");
        for (const Json& plugin : (*catalog)["plugins"]) {
            if (plugin["slug"] == slug)
                return plugin["state"].get<std::string>();
        }
        return "(none)";
    }

    test::TempLocations home;
    test::TestHub hub;
    test::PluginShelf shelf{hub};
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    // Members are built in the order they are declared, so this one must stay below home, hub and
    // store, which its initialiser uses.
    CommandContext context = test::hub_context(store, hub, home.locations());
};

TEST_F(Installer, installs_updates_and_removes_with_the_catalogue_following) {
    // Product and slug differ on purpose: the bundle folder takes its name from "Verb FX", while
    // the registry is keyed by "verb".
    shelf.put("verb", "Verb FX", "1.0");
    EXPECT_EQ(state_of("verb"), "install");

    const auto installed = call_command(context, "install_plugin", test::plugin_args(context, "verb"));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, Json("1.0"));
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb FX.vst3" / "version.txt"), "1.0");
    EXPECT_EQ(read_file(home.installed_path()), "{\n  \"verb\": \"1.0\"\n}");
    EXPECT_EQ(state_of("verb"), "current");

    const auto download = hub.requests_to("download").at(0);
    EXPECT_EQ(download.method, "GET");
    EXPECT_EQ(download.target, "/api/hub/download?slug=verb&platform=win&channel=stable");
    EXPECT_EQ(download.header("Authorization"), "Bearer tok");

    shelf.put("verb", "Verb FX", "1.1");
    EXPECT_EQ(state_of("verb"), "update");
    // The arguments are built afresh, because the row used for the first install still names 1.0.
    ASSERT_TRUE(call_command(context, "install_plugin", test::plugin_args(context, "verb")));
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb FX.vst3" / "version.txt"), "1.1");
    EXPECT_EQ(state_of("verb"), "current");

    // Removal needs no session.
    store->delete_token();
    ASSERT_EQ(call_command(context, "uninstall_plugin",
                           R"({"plugin":{"slug":"verb","name":"V","product":"Verb FX","latest":null}})"),
              CommandOutcome(Json(nullptr)));
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Verb FX.vst3"));
    // The last removal leaves an empty object behind, not a deleted file.
    EXPECT_EQ(read_file(home.installed_path()), "{}");
}

TEST_F(Installer, needs_a_session_and_a_build_before_asking_the_service) {
    shelf.put("verb", "Verb", "1.0");
    // Built while the token is still there and before the requests are cleared, so that the
    // emptiness check below counts the two install attempts alone.
    const std::string args = test::plugin_args(context, "verb");
    hub.clear_requests();
    store->delete_token();
    const auto signed_out = call_command(context, "install_plugin", args);
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(signed_out.error(), "Not signed in.");

    // With the token back, the null "latest" is the one thing left to stop the install.
    store->save_token("tok").value();
    const auto no_build = call_command(
        context, "install_plugin", R"({"plugin":{"slug":"verb","name":"V","product":"Verb","latest":null}})");
    ASSERT_FALSE(no_build);
    EXPECT_EQ(no_build.error(), "No build available for this platform.");
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_FALSE(fs::exists(home.vst3_dir()));
}

TEST_F(Installer, fails_with_the_service_texts_and_writes_nothing) {
    struct Case {
        test::CannedResponse response;
        std::string error;
    };
    // A JSON body's "error" text is passed on as it stands, and another body gives way to the
    // status line. The third answer is a 200 that announces 100000 bytes and sends 9, so reading
    // the body fails.
    const Case cases[] = {
        {{.status = 403, .body = R"({"error":"Your licence does not cover this plug-in."})"},
         "Your licence does not cover this plug-in."},
        {{.status = 404, .body = "not here"}, "Request failed (404 Not Found)"},
        {{.status = 200, .body = "PK\x03\x04 half", .announced_length = 100000},
         "error decoding response body"},
    };
    for (const auto& c : cases) {
        hub.on("download", c.response);
        // The row carries no sha256, so these errors come from the transfer and not from a digest
        // check.
        const auto outcome = call_command(
            context, "install_plugin",
            R"({"plugin":{"slug":"verb","name":"V","product":"Verb","latest":{"version":"1.0"}}})");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), c.error);
        EXPECT_FALSE(fs::exists(home.vst3_dir()));
        EXPECT_FALSE(fs::exists(home.installed_path()));
    }
}

TEST_F(Installer, a_wrong_digest_from_the_catalogue_fails_the_integrity_check) {
    shelf.put("verb", "Verb", "1.0");
    // The shelf serves a sound archive; "00" is 2 hex digits where a SHA-256 has 64, so it can
    // match no download.
    const auto outcome = call_command(
        context, "install_plugin",
        R"({"plugin":{"slug":"verb","name":"V","product":"Verb","latest":{"version":"1.0","sha256":"00"}}})");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Downloaded file failed its integrity check.");
    EXPECT_FALSE(fs::exists(home.vst3_dir()));
}

TEST_F(Installer, the_digest_covers_the_archive_that_arrives_after_a_redirect_and_nothing_else) {
    shelf.put("verb", "Verb", "1.0");
    const std::string args = test::plugin_args(context, "verb"); // carries the archive's digest
    // If these bytes were hashed along with the archive, the digest in args would not match and
    // the install would fail.
    hub.on("download", test::CannedResponse{.status = 302,
                                            .body = "this body is not part of the download",
                                            .headers = {{"Location", "/files/verb.zip"}}});
    hub.on_path("/files/verb.zip", [archive = shelf.archive("verb")](const test::RecordedRequest&) {
        return test::CannedResponse{.status = 200, .body = archive, .content_type = "application/zip"};
    });
    const auto installed = call_command(context, "install_plugin", args);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb.vst3" / "version.txt"), "1.0");
}

TEST_F(Installer, fifty_installs_and_removals_through_the_bridge_at_once_keep_every_entry) {
    for (int i = 0; i < 50; ++i)
        shelf.put("p" + std::to_string(i), "P" + std::to_string(i), "1");
    std::map<int, std::string> rows;
    for (int i = 0; i < 50; ++i)
        rows[i] = test::plugin_args(context, "p" + std::to_string(i));
    // Half are installed beforehand, so that removals of p0 to p24 run against installs of p25 to
    // p49.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(call_command(context, "install_plugin", rows[i]));

    std::vector<std::thread> threads;
    std::mutex failures_mutex;
    std::vector<std::string> failures;
    for (int i = 0; i < 50; ++i) {
        // i is captured by value because the loop changes it while threads run; the locals taken
        // by reference outlive the threads, which are joined below.
        threads.emplace_back([&, i] {
            const auto outcome =
                call_command(context, i < 25 ? "uninstall_plugin" : "install_plugin", rows[i]);
            if (!outcome) {
                const std::lock_guard guard(failures_mutex);
                failures.push_back(outcome.error());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    InstalledRegistry expected;
    std::set<std::string> bundles;
    for (int i = 25; i < 50; ++i) {
        expected["p" + std::to_string(i)] = "1";
        bundles.insert("P" + std::to_string(i) + ".vst3");
    }
    // An update of the registry lost between two threads would show here as a missing entry or as
    // a removed one come back.
    EXPECT_EQ(load_registry(home.installed_path()), expected);
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(home.vst3_dir()))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, bundles);
}

} // namespace
} // namespace varn
