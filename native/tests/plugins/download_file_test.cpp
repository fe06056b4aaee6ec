// Where install_plugin keeps the archive (Downloads/SLUG-VERSION.part, then .zip) and when it goes,
// and the free-space checks before the download and before the extraction.

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "base/json.h"
#include "platform/system_text.h"
#include "plugin_shelf.h"
#include "plugins/digest.h"
#include "support/faulty_disk.h"
#include "support/memory_credential_store.h"
#include "support/test_context.h"
#include "test_archive.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <utility>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_tree;
using test::Tree;

// Runs install_plugin against a test hub and a temporary library, and records what the Downloads
// folder held as each phase began. Members are initialised in the order they are declared, and
// that order matters: digest is computed from archive, and context is built from store, hub and
// home.
class DownloadFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // The cancel test runs the command through a task runner while the test thread waits, so
        // the events and the checks may be on different threads; the mutex covers seen and
        // downloading_set.
        context.events = [this](std::string_view, const Json& payload) {
            const std::lock_guard guard(mutex);
            const std::string phase = payload.value("phase", "");
            // Just the first event of a phase takes a snapshot, so a later one of the same phase
            // cannot replace the state at its start.
            if (!seen.contains(phase))
                seen[phase] = read_tree(downloads());
            // A promise can be fulfilled once and a second set_value throws, so the flag lets the
            // first download event through and ignores later ones.
            if (phase == "download" && !downloading_set) {
                downloading_set = true;
                downloading.set_value();
            }
        };
    }

    // The row the page passes for Prism EQ 2.0 (the archive's digest and its size in the catalogue
    // when given).
    static std::string plugin_arg(const std::string& sha256, std::uint64_t size = 0) {
        return dump_compact(Json{{"plugin",
                                  {{"slug", "prism"},
                                   {"name", "Prism EQ"},
                                   {"product", "Prism EQ"},
                                   {"latest", {{"version", "2.0"}, {"sha256", sha256}, {"size", size}}}}}});
    }

    fs::path downloads() const { return home.local_data_dir() / "Downloads"; }

    // What the Downloads folder held when each phase began.
    Tree held_in(const std::string& phase) {
        const std::lock_guard guard(mutex);
        return seen[phase];
    }

    const std::string archive =
        test::stored_zip({{"Prism EQ.vst3/", ""}, {"Prism EQ.vst3/version.txt", "2.0"}});
    const std::string digest = sha256_hex(test::bytes_of(archive));
    test::TempLocations home;
    test::TestHub hub;
    std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>("tok");
    CommandContext context = test::hub_context(store, hub, home.locations());
    std::mutex mutex;
    std::map<std::string, Tree> seen;
    std::promise<void> downloading;
    bool downloading_set = false;
};

TEST_F(DownloadFile, arrives_as_part_with_its_validator_becomes_zip_once_checked_and_goes_after_the_install) {
    hub.on("download", test::CannedResponse{.body = archive,
                                            .headers = {{"ETag", "\"build-7\""}},
                                            .content_type = "application/zip"});
    const auto installed = test::call_command(context, "install_plugin", plugin_arg(digest));
    ASSERT_TRUE(installed) << installed.error();

    const Json validator{{"etag", "\"build-7\""}, {"last_modified", ""}};
    // At the first download event the part file is still empty but its validator is already
    // stored, so a transfer that breaks at any later byte can be continued.
    EXPECT_EQ(held_in("download"),
              (Tree{{"prism-2.0.part", ""}, {"prism-2.0.part.json", validator.dump(2)}}));
    // The whole archive has arrived, yet it keeps the .part name until its digest has been
    // checked.
    EXPECT_EQ(held_in("verify"),
              (Tree{{"prism-2.0.part", archive}, {"prism-2.0.part.json", validator.dump(2)}}));
    // The .zip name marks a checked archive; the validator is gone by now, as there is nothing
    // left to continue.
    EXPECT_EQ(held_in("extract"), (Tree{{"prism-2.0.zip", archive}}));
    EXPECT_EQ(read_tree(downloads()), Tree{});
    EXPECT_EQ(read_tree(home.vst3_dir() / "Prism EQ.vst3"), (Tree{{"version.txt", "2.0"}}));
}

TEST_F(DownloadFile, is_deleted_when_its_digest_is_wrong_and_nothing_is_unpacked) {
    hub.on("download", test::CannedResponse{.body = archive, .content_type = "application/zip"});
    // The expected digest is that of another text, so an intact download must still fail. The
    // response carries no ETag or date, which is why no .part.json stands beside the part below.
    const auto installed =
        test::call_command(context, "install_plugin", plugin_arg(sha256_hex(test::bytes_of("other"))));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Downloaded file failed its integrity check.");
    EXPECT_EQ(held_in("verify"), (Tree{{"prism-2.0.part", archive}}));
    EXPECT_EQ(read_tree(downloads()), Tree{});
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Prism EQ.vst3"));
}

TEST_F(DownloadFile, that_fails_keeps_what_arrived_with_its_validator_and_nothing_when_nothing_came) {
    // The response announces the length of the whole archive but sends this half, which the client
    // sees as a body broken off. Every retry gets the same canned answer and breaks at the same
    // byte, so the three Range values are equal.
    const std::string first_half = archive.substr(0, archive.size() / 2);
    const std::string modified = "Fri, 18 Dec 2026 05:00:00 GMT";
    const std::string rest = "bytes=" + std::to_string(first_half.size()) + "-";
    struct Case {
        const char* name;
        test::CannedResponse response;
        std::string error;
        Tree left;
        /// The Range of each request, "" for none: a broken body is asked for again three times
        /// from where it broke off, by its Last-Modified date as there is no ETag.
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"breaks off midway",
         {.body = first_half,
          .headers = {{"Last-Modified", modified}},
          .content_type = "application/zip",
          .announced_length = archive.size()},
         "error decoding response body",
         {{"prism-2.0.part", first_half},
          {"prism-2.0.part.json", Json{{"etag", ""}, {"last_modified", modified}}.dump(2)}},
         {"", rest, rest, rest}},
        {"refused", {.status = 404, .body = R"({"error":"No such build."})"}, "No such build.", {}, {""}},
    };
    for (const Case& c : cases) {
        // Forgets the previous case's requests, so the ranges collected below belong to this case
        // alone.
        hub.clear_requests();
        hub.on("download", c.response);
        const auto installed = test::call_command(context, "install_plugin", plugin_arg(digest));
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        EXPECT_EQ(read_tree(downloads()), c.left) << c.name;
        std::vector<std::string> ranges;
        for (const test::RecordedRequest& request : hub.requests_to("download")) {
            ranges.push_back(request.header("Range").value_or(""));
            // If-Range goes out exactly when Range does and carries the stored date. It asks the
            // server for the rest only if the file is unchanged, and for the whole file otherwise,
            // so bytes of two builds are not joined.
            EXPECT_EQ(request.header("If-Range").value_or(""), ranges.back().empty() ? "" : modified)
                << c.name;
        }
        EXPECT_EQ(ranges, c.ranges) << c.name;
        // The broken-off case leaves a part and its validator behind; the refused case expects an
        // empty folder and a request without a Range.
        fs::remove_all(downloads());
    }
}

TEST_F(DownloadFile, asks_for_the_whole_again_when_the_rest_comes_from_elsewhere_or_cannot_be_served) {
    const std::size_t cut = archive.size() / 2;
    // The last byte's position and the total, as Content-Range writes them. For an archive of 200
    // bytes this is "199/200": the client asks from byte 100 and is answered "bytes 10-199/200",
    // which does not continue what it holds.
    const std::string tail = std::to_string(archive.size() - 1) + "/" + std::to_string(archive.size());
    struct Case {
        const char* name;
        test::CannedResponse rest; ///< the answer to the request for the rest
    };
    // Neither answer can be appended to the part: the first starts at byte 10 instead of the cut,
    // and the second refuses the range altogether. The download has to start over rather than fail
    // or join pieces that do not fit.
    const Case cases[] = {
        {"a part from another byte",
         {.status = 206,
          .body = archive.substr(10),
          .headers = {{"Content-Range", "bytes 10-" + tail}},
          .content_type = "application/zip"}},
        {"a range past the end",
         {.status = 416,
          .body = R"({"error":"Past the end."})",
          .headers = {{"Content-Range", "bytes */0"}}}},
    };
    for (const Case& c : cases) {
        hub.clear_requests();
        bool cut_once = false;
        // Any request with a Range gets the case's unusable answer, and one without gets the
        // archive, cut short the first time.
        hub.on("download", [&](const test::RecordedRequest& request) {
            if (request.header("Range"))
                return c.rest;
            test::CannedResponse whole{
                .body = archive, .headers = {{"ETag", "\"e\""}}, .content_type = "application/zip"};
            // exchange returns the old value while setting the flag, so the first request for the
            // whole sees false and is cut, and the next one sees true and gets all of it.
            if (!std::exchange(cut_once, true)) {
                whole.body = archive.substr(0, cut);
                whole.announced_length = archive.size();
            }
            return whole;
        });
        const auto installed = test::call_command(context, "install_plugin", plugin_arg(digest));
        ASSERT_TRUE(installed) << c.name << ": " << installed.error();
        std::vector<std::string> ranges;
        for (const test::RecordedRequest& request : hub.requests_to("download"))
            ranges.push_back(request.header("Range").value_or(""));
        // Three requests in this order: the whole, which breaks off, the rest from the cut, and
        // the whole again without a Range.
        EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(cut) + "-", ""})) << c.name;
        EXPECT_EQ(read_tree(home.vst3_dir() / "Prism EQ.vst3"), (Tree{{"version.txt", "2.0"}})) << c.name;
    }
}

TEST_F(DownloadFile, of_other_versions_of_the_slug_go_when_it_installs_and_those_of_other_slugs_stay) {
    hub.on("download", test::CannedResponse{.body = archive, .content_type = "application/zip"});
    // Partial, checked and validator files all count as a version's files. "2.1-beta.2" has a
    // hyphen of its own and is still recognised as a version of prism, unlike "2-1.0" below, where
    // the slug might end after the 2.
    const Tree other_versions{{"prism-1.0.part", "a"},
                              {"prism-1.0.part.json", "{}"},
                              {"prism-0.9.zip", "b"},
                              {"prism-2.1-beta.2.part", "c"}};
    // Another slug's, or maybe another slug's ("prism-2" at 1.0, or "prism" at 2-1.0), or no
    // download's at all.
    const Tree others{{"prism-eq-1.0.part", "d"},
                      {"prism-eq-1.0.part.json", "{}"},
                      {"prism-2-1.0.part", "e"},
                      {"prism-x.zip", "f"},
                      {"prism-1.0.txt", "g"}};
    test::write_tree(downloads(), other_versions);
    test::write_tree(downloads(), others);
    const auto installed = test::call_command(context, "install_plugin", plugin_arg(digest));
    ASSERT_TRUE(installed) << installed.error();
    // Equality also shows that the archive just installed, prism-2.0, is gone along with the older
    // ones.
    EXPECT_EQ(read_tree(downloads()), others);
}

TEST_F(DownloadFile, is_deleted_on_a_cancel) {
    // Keeps the download from completing, so the cancel is certain to find it under way.
    const test::StalledDownloads stalled(hub);
    TaskRunner runner;
    CommandBridge bridge([this] { return context; }, hub_commands(), runner);
    std::promise<CommandOutcome> outcome;
    ASSERT_TRUE(bridge.dispatch("install_plugin", Json::parse(plugin_arg(digest)),
                                [&outcome](CommandOutcome result) { outcome.set_value(std::move(result)); }));
    // Waits until the download phase has been reported; a cancel sent right after dispatch could
    // come before there is a part file to delete.
    downloading.get_future().wait();
    EXPECT_TRUE(fs::exists(downloads() / "prism-2.0.part"));
    EXPECT_EQ(bridge.call("cancel_install", Json{{"slug", "prism"}}), CommandOutcome(Json(true)));
    // Blocks until the command has delivered its result, which is an error with the cancel text
    // and not a partial success.
    EXPECT_EQ(outcome.get_future().get().error(), "Install cancelled.");
    // Lets the worker end before the folder is read, so the check below does not race with work
    // still in progress.
    runner.join_all();
    EXPECT_EQ(read_tree(downloads()), Tree{});
}

TEST_F(DownloadFile, is_refused_without_room_for_the_archive_or_for_the_bundle) {
    // 1.2 MB and 0.8 MB as the page writes sizes.
    const std::uint64_t needed = 1258291;
    // With 1,048,576 bytes to the MB, 1.2 MB is 1258291.2 bytes and 0.8 MB is 838860.8; rounded to
    // whole bytes, both still print with the same one decimal.
    const std::uint64_t free = 838861;
    const std::string big =
        test::stored_zip({{"Prism EQ.vst3/", ""}, {"Prism EQ.vst3/a.bin", std::string(needed, 'a')}});
    hub.on("download", test::CannedResponse{.body = big, .content_type = "application/zip"});
    const auto text = [](const fs::path& folder) {
        return "Not enough free space for Prism EQ: it needs 1.2 MB on " + path_to_text(folder) +
               ", and 0.8 MB is free.";
    };
    // The cases differ in how early the lack of room can be known. A size in the catalogue refuses
    // the install before any request; without one, a single request is made and its announced
    // length decides; and where just the VST3 folder is short, the check before the extraction
    // refuses.
    struct Case {
        const char* name;
        fs::path full;
        std::uint64_t catalogue_size;
        std::size_t downloads; ///< requests made
        std::string error;
    };
    // The archive is a little larger than its one file, and still 1.2 MB.
    for (const Case& c : {Case{"catalogue size", downloads(), needed, 0, text(downloads())},
                          Case{"announced length", downloads(), 0, 1, text(downloads())},
                          Case{"unpacked bundle", home.vst3_dir(), 0, 1, text(home.vst3_dir())}}) {
        hub.clear_requests();
        fs::create_directories(home.vst3_dir());
        test::FaultyDisk disk;
        disk.report_free_space(c.full, free);
        // A copy of the context, so the short disk applies to this case alone and the fixture's
        // own context keeps its disk.
        CommandContext tight = context;
        tight.disk = disk;
        // The digest is the right one for the big archive, so in the third case the integrity
        // check passes and cannot be what stops the install.
        const auto installed = test::call_command(
            tight, "install_plugin", plugin_arg(sha256_hex(test::bytes_of(big)), c.catalogue_size));
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        EXPECT_EQ(hub.requests_to("download").size(), c.downloads) << c.name;
        // Nothing stays in Downloads in any of the cases, unlike after a broken transfer, where
        // the part is kept to be continued.
        EXPECT_EQ(read_tree(downloads()), Tree{}) << c.name;
        EXPECT_EQ(read_tree(home.vst3_dir()), Tree{}) << c.name;
    }
}

} // namespace
} // namespace varn
