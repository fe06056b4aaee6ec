// Update all beside the installs that run already, and stopped while plug-ins wait in it.

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "app/task_runner.h"
#include "base/strict_json.h"
#include "plugin_shelf.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <set>

namespace varn {
namespace {

using test::CannedResponse;
using test::RecordedRequest;

// Starts each test with "a", "b" and "c" installed at 1.0 and 2.0 offered on the shelf. The hub's
// handler for "a" stops on a future, which lets a test act while that download is surely under
// way. The order of the members matters: the context is built from the store, the hub and the
// locations, and the bridge refers to the runner, so each is declared after what it uses.
class UpdateAll : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* slug : {"a", "b", "c"}) {
            shelf.put(slug, std::string("P") + slug, "1.0");
            // These installs finish before the holding handler below is set, so fetching "a" here
            // neither blocks nor uses up the one-shot promise.
            const auto installed =
                test::call_command(context, "install_plugin", test::plugin_args(context, slug));
            ASSERT_TRUE(installed) << installed.error();
            shelf.put(slug, std::string("P") + slug, "2.0");
        }
        // The download of "a" is held until the test lets it go; the others come at once.
        hub.on("download", [this](const RecordedRequest& request) {
            const std::string slug = test::query_value(request.target, "slug");
            if (slug == "a") {
                // A promise can be fulfilled only once, so a second download of "a" in the same
                // test would throw here.
                downloading_a.set_value();
                release_a.wait();
            }
            return CannedResponse{.body = shelf.archive(slug), .content_type = "application/zip"};
        });
    }

    // Whatever a test did, the hub's thread that holds "a" is let go before the hub stops.
    void TearDown() override { release_download_of_a(); }

    void release_download_of_a() {
        // TearDown calls this again after a test has already let "a" go, and a second set_value on
        // the promise would throw.
        if (!released) {
            released = true;
            let_a_go.set_value();
        }
    }

    std::future<CommandOutcome> dispatch(const std::string& command, Json args) {
        // The promise is shared with the callback because this function returns before the answer
        // comes; the callback's copy keeps it alive until then.
        auto answered = std::make_shared<std::promise<CommandOutcome>>();
        auto outcome = answered->get_future();
        EXPECT_TRUE(bridge.dispatch(command, std::move(args), [answered](CommandOutcome result) {
            answered->set_value(std::move(result));
        }));
        return outcome;
    }

    // The slugs whose downloads the hub was asked for.
    std::multiset<std::string> downloads() const {
        // A multiset keeps repeats, so a plug-in that was fetched twice shows up twice in a
        // comparison.
        std::multiset<std::string> slugs;
        for (const auto& request : hub.requests()) {
            if (request.target.starts_with("/api/hub/download"))
                slugs.insert(test::query_value(request.target, "slug"));
        }
        return slugs;
    }

    test::TempLocations home;
    test::TestHub hub;
    test::PluginShelf shelf{hub};
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    CommandContext context = test::hub_context(store, hub, home.locations());
    std::promise<void> downloading_a;
    std::promise<void> let_a_go;
    // Initialised from let_a_go, which therefore has to be declared first. A shared future can be
    // waited on more than once, unlike a plain one whose value has been taken.
    std::shared_future<void> release_a = let_a_go.get_future().share();
    bool released = false;
    TaskRunner runner;
    CommandBridge bridge{[this] { return context; }, hub_commands(), runner};
};

// The single install of "a" is parked in its download while update_all runs, so the run meets a
// plug-in that is busy for another reason than itself.
TEST_F(UpdateAll, skips_a_plug_in_that_is_installing_already_and_updates_only_those_named) {
    hub.clear_requests();
    auto own_install = dispatch("install_plugin", *parse_strict_json(test::plugin_args(context, "a")));
    // Without this wait the run could start before the install of "a" and take that plug-in
    // itself. The 30 seconds turn a download that never begins into a failure instead of a hang.
    ASSERT_EQ(downloading_a.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // The call answers while "a" is still held, which shows that the run does not wait for the
    // other install.
    const auto run = bridge.call("update_all", Json{{"slugs", {"a", "b", "not-in-the-catalogue"}}});
    ASSERT_TRUE(run) << run.error();
    // The busy plug-in is reported as skipped, and the slug that is not in the catalogue gets no
    // entry.
    EXPECT_EQ(*run, (Json::array(
                        {{{"slug", "a"}, {"skipped", "installing"}}, {{"slug", "b"}, {"version", "2.0"}}})));
    release_download_of_a();
    EXPECT_EQ(own_install.get(), CommandOutcome(Json("2.0")));
    // One download of each: none of "a" twice, none of "c", which was not named.
    EXPECT_EQ(downloads(), (std::multiset<std::string>{"a", "b"}));
    // "a" reached 2.0 through its own install, "b" through the run, and "c" keeps 1.0 because it
    // was not named.
    EXPECT_EQ(load_registry(home.installed_path()),
              (InstalledRegistry{{"a", "2.0"}, {"b", "2.0"}, {"c", "1.0"}}));
}

// The run stops inside the download of "a", so "b" is cancelled while it waits and "a" while it is
// running. "c" is left alone and shows that the run goes on after both.
TEST_F(UpdateAll, a_cancel_takes_a_waiting_plug_in_out_and_cancels_the_running_one) {
    hub.clear_requests();
    auto run = dispatch("update_all", Json::object());
    ASSERT_EQ(downloading_a.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Both cancels must come before "a" is released; afterwards the run could move on to "b" or
    // finish "a" first.
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "b"}}), CommandOutcome(Json(true)));
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "a"}}), CommandOutcome(Json(true)));
    release_download_of_a();

    const CommandOutcome results = run.get();
    ASSERT_TRUE(results) << results.error();
    // A cancelled plug-in is an error entry of its own, while the run as a whole still succeeds.
    EXPECT_EQ(*results, (Json::array({{{"slug", "a"}, {"error", "Install cancelled."}},
                                      {{"slug", "b"}, {"error", "Install cancelled."}},
                                      {{"slug", "c"}, {"version", "2.0"}}})));
    // "b" was never asked for.
    EXPECT_EQ(downloads(), (std::multiset<std::string>{"a", "c"}));
    // A cancelled update leaves the earlier version registered: "a" and "b" stay at 1.0.
    EXPECT_EQ(load_registry(home.installed_path()),
              (InstalledRegistry{{"a", "1.0"}, {"b", "1.0"}, {"c", "2.0"}}));
    // Once the run is over, nothing of it is left to cancel.
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "c"}}), CommandOutcome(Json(false)));
}

// Covers a bare text, a list that holds a number and an object. The refusal comes before anything
// is downloaded.
TEST_F(UpdateAll, a_slugs_argument_that_is_not_a_list_of_texts_is_refused) {
    hub.clear_requests();
    for (const Json& slugs : {Json("a"), Json::array({1}), Json::object()}) {
        const auto run = bridge.call("update_all", Json{{"slugs", slugs}});
        ASSERT_FALSE(run) << dump_compact(slugs);
        // Just the common start is compared, since what follows the colon differs with the type
        // that was passed.
        EXPECT_TRUE(run.error().starts_with("invalid args `slugs` for command `update_all`: invalid type:"))
            << run.error();
    }
    EXPECT_TRUE(downloads().empty());
}

} // namespace
} // namespace varn
