// An install's progress reports and its cancel, in each phase, against the test hub.

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "plugin_shelf.h"
#include "plugins/bundle_files.h"
#include "plugins/digest.h"
#include "plugins/installer.h"
#include "plugins/pending_change.h"
#include "plugins/registry.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_tree;
using test::Tree;

// A listing of Prism with an empty digest, for which an install makes no integrity check. A test
// that needs the check sets the digest afterwards.
Plugin plugin(const std::string& version) {
    return Plugin{"prism", "Prism", "Prism", Latest{version, 0, "", "", "", ""}, false};
}

// An archive of `files` files of 256 KiB each, so that extracting it takes many pieces.
std::string large_archive(int files) {
    // Part 0 is filled with the letter a, part 1 with b, and after 26 files the letters begin
    // again.
    test::ArchiveEntries entries{{"Prism.vst3/", ""}};
    for (int i = 0; i < files; ++i)
        entries.push_back({"Prism.vst3/Contents/part-" + std::to_string(i) + ".bin",
                           std::string(256 << 10, char('a' + i % 26))});
    return test::stored_zip(entries);
}

// The VST3 folder holds an earlier install of Prism; nothing else is there.
void expect_untouched(const test::TempLocations& home, const Tree& old_bundle) {
    EXPECT_EQ(read_tree(home.vst3_dir() / "Prism.vst3"), old_bundle);
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prism", "1.0"}}));
    // The whole folder is listed because a staging folder or a bundle moved aside would stand
    // beside Prism.vst3, where comparing the bundle's own tree does not show it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.vst3_dir()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Prism.vst3"});
    EXPECT_TRUE(pending_changes(home.data_dir()).empty());
}

TEST(InstallCancel, ends_a_wait_at_once_and_a_wait_without_one_runs_its_time) {
    CancelFlag flag;
    EXPECT_FALSE(flag.cancelled_within(std::chrono::milliseconds(1)));
    std::thread canceller([&flag] { flag.cancel(); });
    // An hour: only the cancel ends it, before or during the wait.
    EXPECT_TRUE(flag.cancelled_within(std::chrono::hours(1)));
    canceller.join();
}

// The four reports follow each other without a pause, so a pacer that went by time alone would
// hold some of them back. The two resumes differ only in their attempt, which is why the attempt
// is compared as well as the phase.
TEST(ProgressPacer, passes_each_resume_and_the_download_that_follows_at_once) {
    std::vector<InstallProgress> passed;
    ProgressPacer pacer([&passed](const InstallProgress& progress) { passed.push_back(progress); });
    const InstallProgress reported[] = {{InstallPhase::Download, 0, 100},
                                        {InstallPhase::Resume, 40, 100, 1},
                                        {InstallPhase::Resume, 40, 100, 2},
                                        {InstallPhase::Download, 40, 100}};
    for (const InstallProgress& progress : reported)
        pacer.report(progress);
    ASSERT_EQ(passed.size(), std::size(reported));
    for (std::size_t i = 0; i < passed.size(); ++i) {
        EXPECT_EQ(passed[i].phase, reported[i].phase) << i;
        EXPECT_EQ(passed[i].attempt, reported[i].attempt) << i;
    }
}

TEST(ProgressPacer, repeats_a_download_that_receives_nothing_but_never_a_resume) {
    std::vector<InstallPhase> passed;
    ProgressPacer pacer([&passed](const InstallProgress& progress) { passed.push_back(progress.phase); });
    // Past the half second after which the last progress is told again.
    const auto quiet = [&pacer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        pacer.remind();
    };
    // The quiet spell after the resume adds nothing and the one after the download adds a second
    // download, so two reports end as three entries.
    pacer.report({InstallPhase::Resume, 40, 100, 1});
    quiet();
    pacer.report({InstallPhase::Download, 40, 100});
    quiet();
    EXPECT_EQ(passed, (std::vector{InstallPhase::Resume, InstallPhase::Download, InstallPhase::Download}));
}

// Runs an update from 1.0 to 2.0 once for each case and cancels it from within its own progress
// report. That puts the cancel in a known phase without any timing. Up to the end of extraction it
// must undo everything; once placing has begun it comes too late, and the install runs to its end.
TEST(InstallCancel, is_taken_up_to_the_swap_and_leaves_everything_as_it_was) {
    struct Case {
        InstallPhase cancel_in;
        bool cancelled;
        bool wrong_digest = false; ///< a cancel is still what the user hears of
    };
    for (const Case c : {Case{InstallPhase::Verify, true}, Case{InstallPhase::Verify, true, true},
                         Case{InstallPhase::Extract, true}, Case{InstallPhase::Place, false}}) {
        const std::string name =
            std::string(phase_name(c.cancel_in)) + (c.wrong_digest ? ", wrong digest" : "");
        test::TempLocations home;
        const std::string old_archive =
            test::stored_zip({{"Prism.vst3/", ""}, {"Prism.vst3/old.txt", "1.0"}});
        // An installed 1.0 gives each cancelled update a bundle and a registry entry that it must
        // leave alone.
        ASSERT_TRUE(install_download(home.locations(), plugin("1.0"), test::bytes_of(old_archive)));
        const Tree old_bundle = read_tree(home.vst3_dir() / "Prism.vst3");

        auto flag = std::make_shared<CancelFlag>();
        std::vector<InstallPhase> seen;
        InstallControl control{[&](const InstallProgress& progress) {
                                   // The phase is noted before the cancel is set, so when the
                                   // install stops there, that phase is the last one in the list.
                                   seen.push_back(progress.phase);
                                   if (progress.phase == c.cancel_in)
                                       flag->cancel();
                               },
                               flag,
                               {}};
        // 24 files of 256 KiB are 6 MiB, so a cancel at the first report of the extraction finds
        // most of the work still to do.
        const std::string archive = large_archive(24);
        const DownloadedArchive download{test::bytes_of(archive), sha256_hex(test::bytes_of(archive))};
        Plugin update = plugin("2.0");
        // The download still carries its own true digest, but the listing now asks for that of the
        // old archive, so the check cannot pass. The error must be the cancel's all the same.
        if (c.wrong_digest)
            update.latest->sha256 = sha256_hex(test::bytes_of(old_archive));
        const auto installed = install_download(home.locations(), update, download, system_disk(), control);
        if (c.cancelled) {
            ASSERT_FALSE(installed) << name;
            EXPECT_EQ(installed.error(), "Install cancelled.") << name;
            expect_untouched(home, old_bundle);
            EXPECT_EQ(seen.back(), c.cancel_in) << name << ": work went on after the cancel";
        } else {
            // The cancel in the place phase is ignored: 2.0 is recorded and the last report is the
            // one that says done.
            ASSERT_TRUE(installed) << name << ": " << installed.error();
            EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"prism", "2.0"}})) << name;
            EXPECT_EQ(seen.back(), InstallPhase::Done) << name;
        }
    }
}

// Runs installs through the commands against a test hub and keeps each event with the time it
// arrived. The handler can run on a worker thread while the test looks at the lists, so both sides
// take the mutex.
class InstallEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        context.events = [this](std::string_view name, const Json& payload) {
            const std::lock_guard guard(mutex);
            events.push_back(Json{{"name", std::string(name)}, {"payload", payload}});
            arrived.push_back(std::chrono::steady_clock::now());
            // A promise can be fulfilled only once and throws the second time, and a download
            // sends more than one event, so the flag lets only the first through.
            if (payload.value("phase", "") == "download" && !downloading_set) {
                downloading_set = true;
                downloading.set_value();
            }
        };
    }

    Json plugin_arg(const std::string& version, const std::string& sha256 = "") {
        return Json{{"plugin",
                     {{"slug", "prism"},
                      {"name", "Prism"},
                      {"product", "Prism"},
                      {"latest", {{"version", version}, {"sha256", sha256}}}}}};
    }

    test::TempLocations home;
    test::TestHub hub;
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    CommandContext context = test::hub_context(store, hub, home.locations());
    std::mutex mutex;
    std::vector<Json> events;
    // Grows in step with the events under the same lock: entry i is the time at which event i
    // came.
    std::vector<std::chrono::steady_clock::time_point> arrived;
    // Fulfilled by the first download event, so a test can wait until a download is under way
    // before it acts.
    std::promise<void> downloading;
    bool downloading_set = false;
};

TEST_F(InstallEvents, go_through_every_phase_in_order_with_their_sizes_and_done_last) {
    const std::string archive = large_archive(12);
    hub.on("download", test::CannedResponse{.body = archive, .content_type = "application/zip"});
    ASSERT_TRUE(test::call_command(context, "install_plugin", dump_compact(plugin_arg("2.0"))));

    const std::lock_guard guard(mutex);
    ASSERT_FALSE(events.empty());
    const std::vector<std::string> order{"download", "verify", "extract", "place", "done"};
    // The place in the list of the furthest phase so far. Several events may share a phase, but
    // none may go back to an earlier one.
    std::size_t phase = 0;
    std::map<std::string, Json> last_of;
    for (const Json& event : events) {
        EXPECT_EQ(event["name"], "install_progress");
        const Json& payload = event["payload"];
        EXPECT_EQ(payload["slug"], "prism");
        // A phase that is not in the list gets index 5, one past the last. Any known phase after
        // it then fails the order check, and the last event must be "done", so an unknown one
        // cannot slip through at the end.
        const auto at = std::ranges::find(order, payload["phase"].get<std::string>()) - order.begin();
        ASSERT_GE(static_cast<std::size_t>(at), phase) << "phases out of order: " << dump_compact(payload);
        phase = static_cast<std::size_t>(at);
        last_of[payload["phase"]] = payload;
    }
    const Json& first = events.front()["payload"];
    EXPECT_EQ(first,
              (Json{{"slug", "prism"}, {"phase", "download"}, {"done", 0}, {"total", archive.size()}}));
    EXPECT_EQ(last_of["download"]["done"], archive.size());
    EXPECT_EQ(last_of["extract"]["done"], last_of["extract"]["total"]);
    // 12 files of 256 KiB are 3145728 bytes. The total counts the unpacked contents, without the
    // headers that make the archive itself larger.
    EXPECT_EQ(last_of["extract"]["total"], 12u * (256u << 10));
    EXPECT_EQ(events.back()["payload"]["phase"], "done");
    // Five different phases were seen, so none of the list was skipped.
    EXPECT_EQ(last_of.size(), order.size());
}

TEST_F(InstallEvents, a_cancel_during_a_stalled_download_ends_it_and_changes_nothing) {
    const std::string old_archive = test::stored_zip({{"Prism.vst3/", ""}, {"Prism.vst3/old.txt", "1.0"}});
    // This install does not go through the commands, so it sends no events and leaves the promise
    // for the download that follows.
    ASSERT_TRUE(install_download(home.locations(), plugin("1.0"), test::bytes_of(old_archive)));
    const Tree old_bundle = read_tree(home.vst3_dir() / "Prism.vst3");

    const test::StalledDownloads stalled(hub);

    TaskRunner runner;
    CommandBridge bridge([this] { return context; }, hub_commands(), runner);
    std::promise<CommandOutcome> outcome;
    ASSERT_TRUE(bridge.dispatch("install_plugin", plugin_arg("2.0"),
                                [&outcome](CommandOutcome result) { outcome.set_value(std::move(result)); }));
    // A cancel sent before the install has begun would find nothing to cancel, so the test waits
    // for the first download event.
    downloading.get_future().wait();
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "prism"}}), CommandOutcome(Json(true)));
    const CommandOutcome result = outcome.get_future().get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Install cancelled.");
    expect_untouched(home, old_bundle);
    // The install is over, so the same call now finds nothing to cancel and answers false.
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "prism"}}), CommandOutcome(Json(false)));
    // The task's callback refers to a local of this test, so the tasks are joined before the
    // locals go out of scope.
    runner.join_all();
}

TEST_F(InstallEvents, a_stalled_download_repeats_its_progress_about_once_a_second) {
    const test::StalledDownloads stalled(hub);
    const std::uint64_t held = 64 << 10;
    // The event that a held download repeats: 65536 bytes have come out of 67108864, and neither
    // number moves.
    const Json still{
        {"slug", "prism"}, {"phase", "download"}, {"done", held}, {"total", std::uint64_t{64} << 20}};

    TaskRunner runner;
    CommandBridge bridge([this] { return context; }, hub_commands(), runner);
    std::promise<CommandOutcome> outcome;
    ASSERT_TRUE(bridge.dispatch("install_plugin", plugin_arg("2.0"),
                                [&outcome](CommandOutcome result) { outcome.set_value(std::move(result)); }));
    // The bytes that came and three repeats after them; without the repeats this never ends.
    const auto times_still = [this, &still] {
        const std::lock_guard guard(mutex);
        return std::ranges::count_if(events, [&](const Json& event) { return event["payload"] == still; });
    };
    // The limit makes missing repeats end in a failed expectation after 30 seconds. Four matching
    // events are due after about three, so a slow machine has plenty of room.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (times_still() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(times_still(), 4) << "the held download went quiet";
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "prism"}}), CommandOutcome(Json(true)));
    EXPECT_EQ(outcome.get_future().get().error(), "Install cancelled.");
    runner.join_all();

    // The runner has been joined, so the install adds no more events and the list can be walked to
    // its end.
    const std::lock_guard guard(mutex);
    const auto first =
        std::ranges::find_if(events, [&](const Json& event) { return event["payload"] == still; });
    // From the first matching event to the end of the list nothing else may appear, not even a
    // further report caused by the cancel.
    for (auto event = first; event != events.end(); ++event) {
        EXPECT_EQ(event->at("payload"), still) << "a held download reported something else";
        if (event == first)
            continue;
        // The first match is skipped above, so the index is at least 1 and there is an earlier
        // time to subtract.
        const auto at = static_cast<std::size_t>(event - events.begin());
        const std::chrono::duration<double> gap = arrived[at] - arrived[at - 1];
        // About a second apart: never a flood, never a silence a watcher would take for a stall of
        // the reports themselves. The upper bound leaves room for a busy machine.
        EXPECT_GE(gap.count(), 0.4) << "repeat " << at;
        EXPECT_LE(gap.count(), 2.5) << "repeat " << at;
    }
}

} // namespace
} // namespace varn
