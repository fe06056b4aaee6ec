// Downloads cut by a lost connection and taken up again, against the real hub service with the
// switches that make it a poor line: the service cuts a download at a byte, or has no ranges.

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "base/json.h"
#include "base/strict_json.h"
#include "hub_service.h"
#include "plugin_shelf.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <random>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_tree;
using test::Tree;

// Bytes that do not compress, so that the archive spans many of the service's pieces.
std::string noise(std::size_t size) {
    // The fixed seed gives the same bytes in each run, and on each platform too, since the
    // standard lays down the generator's sequence and no distribution is used.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// Runs one hub service with a single build, prism 2.0, and signs in once. A test usually calls
// serve() again with its switches, then install(), and compares the recorded events, the folders
// and the request log that stop() returns.
class ResumedDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        service.add_build("prism", "Prism EQ", "2.0", archive);
        serve();
        context.events = [this](std::string_view name, const Json& payload) {
            if (name != "install_progress")
                return;
            // The lock is still held while on_resume runs, so a hook must not call install() or
            // events_from(): both take the same mutex, which is not recursive.
            const std::lock_guard guard(mutex);
            events.push_back(payload);
            if (payload["phase"] == "resume" && on_resume)
                on_resume(payload);
        };
        const Json sign_in{{"email", test::HubService::demo_email},
                           {"password", test::HubService::demo_password}};
        ASSERT_TRUE(test::call_command(context, "sign_in", sign_in.dump()));
        // The JSON arguments of the install command, kept as text. Some tests parse it again to
        // dispatch it or to read the build's digest.
        row = test::plugin_args(context, "prism");
    }

    // The address is copied after each start, so that the context follows the service now running.
    void serve(const std::vector<std::string>& switches = {}) {
        service.serve(switches);
        context.locations.api_base = service.base_url();
    }

    CommandOutcome install() {
        {
            // The inner block gives the mutex back before the command starts, because the event
            // handler needs it during the install.
            const std::lock_guard guard(mutex);
            events.clear();
        }
        return test::call_command(context, "install_plugin", row);
    }

    // The install's events from the first of `phase` on.
    std::vector<Json> events_from(const std::string& phase) {
        const std::lock_guard guard(mutex);
        // Without an event of that phase, first equals the end and the result is empty, which a
        // test uses to show that no attempt was made. Later events of other phases are included.
        const auto first = std::ranges::find_if(events, [&](const Json& e) { return e["phase"] == phase; });
        return {first, events.end()};
    }

    static Json progress(const char* phase, std::uint64_t done, std::uint64_t total) {
        return Json{{"slug", "prism"}, {"phase", phase}, {"done", done}, {"total", total}};
    }
    static Json resume(std::uint64_t done, std::uint64_t total, unsigned attempt) {
        Json event = progress("resume", done, total);
        event["attempt"] = attempt;
        return event;
    }

    // The name is made of slug and version, so a later install of the same build finds the bytes
    // kept here.
    fs::path part() const { return home.local_data_dir() / "Downloads" / "prism-2.0.part"; }
    Tree downloads() const { return read_tree(home.local_data_dir() / "Downloads"); }
    Tree installed() const { return read_tree(home.vst3_dir() / "Prism EQ.vst3"); }

    // Members are initialised in the order of declaration: archive reads bundle, size reads
    // archive, and context reads home. Moving one above what it reads would use an object not yet
    // built.
    const Tree bundle{{"a.bin", noise(300000)}, {"version.txt", "2.0"}};
    const std::string archive = test::stored_zip({{"Prism EQ.vst3/", ""},
                                                  {"Prism EQ.vst3/a.bin", bundle.at("a.bin")},
                                                  {"Prism EQ.vst3/version.txt", "2.0"}});
    const std::uint64_t size = archive.size();
    test::HubService service;
    test::TempLocations home;
    CommandContext context{std::make_shared<test::MemoryCredentialStore>(), "", home.locations(), {}};
    std::string row;
    // Guards events, which the handler fills and install() and events_from() clear and copy.
    std::mutex mutex;
    std::vector<Json> events;
    std::function<void(const Json&)> on_resume;
};

// Status 200 is an answer with the whole file, 206 one with the range asked for, so the log shows
// which way a download went on.
constexpr const char* whole_download = "GET /api/hub/download 200\n";
constexpr const char* rest_download = "GET /api/hub/download 206\n";

TEST_F(ResumedDownload, cut_early_midway_or_a_byte_before_the_end_goes_on_from_there_to_the_same_bundle) {
    // The last cut leaves a single byte to fetch, the smallest rest there can be. From the second
    // round on, the install also replaces the bundle of the round before.
    for (const std::uint64_t cut : {std::uint64_t{1000}, size / 2, size - 1}) {
        serve({"--drop-download-after", std::to_string(cut)});
        const auto installed_now = install();
        ASSERT_TRUE(installed_now) << cut << ": " << installed_now.error();
        EXPECT_EQ(installed(), bundle) << cut;
        // It told the wait before its first attempt, then went on from the byte it had.
        const auto resumed = events_from("resume");
        // Stops the test before the two indexed reads below if there are fewer events.
        ASSERT_GE(resumed.size(), 2u) << cut;
        EXPECT_EQ(resumed[0], resume(cut, size, 1)) << cut;
        EXPECT_EQ(resumed[1], progress("download", cut, size)) << cut;
        // The log covers the time since the last serve(), so each round expects just its own two
        // requests.
        EXPECT_EQ(service.stop(), std::string(whole_download) + rest_download) << cut;
        EXPECT_EQ(downloads(), Tree{}) << cut;
    }
}

TEST_F(ResumedDownload, a_service_without_ranges_sends_the_whole_again_and_the_download_starts_over) {
    // The cut has to happen once only: a service that sends the whole file each time would
    // otherwise break off at the same byte again.
    serve({"--no-ranges", "--drop-download-after", std::to_string(size / 2), "--drop-downloads", "1"});
    const auto installed_now = install();
    ASSERT_TRUE(installed_now) << installed_now.error();
    EXPECT_EQ(installed(), bundle);
    const auto resumed = events_from("resume");
    ASSERT_GE(resumed.size(), 2u);
    EXPECT_EQ(resumed[0], resume(size / 2, size, 1));
    // Progress falls back to 0 because the new answer begins at the first byte. Appending it to
    // the half already kept would spoil the archive.
    EXPECT_EQ(resumed[1], progress("download", 0, size));
    EXPECT_EQ(service.stop(), std::string(whole_download) + whole_download);
}

TEST_F(ResumedDownload, a_service_out_of_reach_from_the_start_fails_the_install_at_once_without_attempts) {
    (void)service.stop();
    // A connection that never opened leaves nothing to go on from, so there is neither a wait nor
    // a part file.
    const auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("error sending request for url (")) << failed.error();
    EXPECT_EQ(events_from("resume"), std::vector<Json>{});
    EXPECT_EQ(downloads(), Tree{});
}

TEST_F(ResumedDownload, what_a_failed_install_left_is_taken_up_by_the_next_which_asks_for_the_rest_only) {
    // The service goes away while the install waits to go on: every attempt finds no connection,
    // and the install fails with the last failure's text once the three are used up.
    const std::uint64_t cut = size / 3;
    serve({"--drop-download-after", std::to_string(cut)});
    std::string cut_log;
    on_resume = [&](const Json& event) {
        // Stopping at the first wait leaves all three attempts without a service. Doing it at
        // later events too would overwrite the log saved here.
        if (event["attempt"] == 1)
            cut_log = service.stop();
    };
    const auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("error sending request for url (" + context.locations.api_base +
                                           "/api/hub/download?"))
        << failed.error();
    EXPECT_EQ(cut_log, whole_download);
    std::vector<Json> waits;
    // The list may hold events of other phases after the first wait, so the waits are picked out
    // before comparing.
    for (const Json& event : events_from("resume")) {
        if (event["phase"] == "resume")
            waits.push_back(event);
    }
    // The byte count stays at the cut in all three, since no attempt got any further.
    EXPECT_EQ(waits, (std::vector<Json>{resume(cut, size, 1), resume(cut, size, 2), resume(cut, size, 3)}));
    // Failure after a lost connection keeps the part, unlike a failed check or a cancel: these
    // bytes are good and save a third of the next download.
    EXPECT_EQ(test::read_file(part()), archive.substr(0, cut));

    // The hook would stop the new service too if this install had to wait.
    on_resume = nullptr;
    serve();
    const auto installed_now = install();
    ASSERT_TRUE(installed_now) << installed_now.error();
    EXPECT_EQ(installed(), bundle);
    EXPECT_EQ(events_from("download").at(0), progress("download", cut, size));
    EXPECT_EQ(service.stop(), rest_download);
    EXPECT_EQ(downloads(), Tree{});
}

TEST_F(ResumedDownload, a_part_whose_bytes_are_not_the_archive_is_deleted_and_the_install_fails_its_check) {
    // Kept with the validator of the build's own answer: the service's ETag is its digest.
    const auto sha256 = parse_strict_json(row).value()["plugin"]["latest"]["sha256"].get<std::string>();
    // The quotes belong to the ETag's value, so they are stored inside the JSON string.
    const std::string validator = Json{{"etag", "\"" + sha256 + "\""}, {"last_modified", ""}}.dump(2);
    struct Case {
        const char* name;
        std::uint64_t length;
        std::string log; ///< a whole file needs no request
    };
    // A part as long as the archive goes straight to the check, hence the empty log. The half part
    // is completed by a 206 answer first, and the digest then fails on its wrong first half.
    for (const Case& c : {Case{"whole", size, ""}, Case{"half", size / 2, rest_download}}) {
        serve();
        test::write_file(part(), std::string(c.length, 'x'));
        // Appends to the file name itself, giving prism-2.0.part.json. The operator /= would look
        // for a file inside the part.
        test::write_file(fs::path(part()) += ".json", validator);
        const auto failed = install();
        ASSERT_FALSE(failed) << c.name;
        EXPECT_EQ(failed.error(), "Downloaded file failed its integrity check.") << c.name;
        EXPECT_EQ(service.stop(), c.log) << c.name;
        // Part and validator must both go, or the next install would take up the same bad bytes
        // and fail again.
        EXPECT_EQ(downloads(), Tree{}) << c.name;
        EXPECT_FALSE(fs::exists(home.vst3_dir() / "Prism EQ.vst3")) << c.name;
    }
}

TEST_F(ResumedDownload, a_cancel_while_it_waits_to_go_on_ends_the_install_and_leaves_no_file) {
    serve({"--drop-download-after", std::to_string(size / 2)});
    std::promise<void> waiting;
    // A promise can be set just once and throws on a second call, so later attempts must not reach
    // it.
    on_resume = [&](const Json& event) {
        if (event["attempt"] == 1)
            waiting.set_value();
    };
    // Declared before the bridge that refers to it, so that it is destroyed after it.
    TaskRunner runner;
    CommandBridge bridge([this] { return context; }, hub_commands(), runner);
    std::promise<CommandOutcome> outcome;
    // The install reports through the callback, which leaves this thread free to send the cancel
    // while it is under way.
    ASSERT_TRUE(bridge.dispatch("install_plugin", parse_strict_json(row).value(),
                                [&outcome](CommandOutcome result) { outcome.set_value(std::move(result)); }));
    // Cancelling sooner could hit the download itself and not the wait that this test is about.
    waiting.get_future().wait();
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "prism"}}), CommandOutcome(Json(true)));
    EXPECT_EQ(outcome.get_future().get().error(), "Install cancelled.");
    // The outcome may arrive before the task has quite ended, so the folder is read after the
    // join.
    runner.join_all();
    EXPECT_EQ(downloads(), Tree{});
    // No attempt followed the cancel.
    EXPECT_EQ(service.stop(), whole_download);
}

} // namespace
} // namespace varn
