// The command-line verbs, run as separate processes against the test hub. They keep the session
// in the platform's credential store, so these tests run inside the private Secret Service of
// scripts/with-secret-service.sh.

#include "base/identity.h"
#include "base/strict_json.h"
#include "plugin_shelf.h"
#include "plugins/pending_change.h"
#include "plugins/registry.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace varn {
namespace {

using test::read_file;

// Each test starts the built command-line tool as a child process, over pipes or on a
// pseudo-terminal, and judges it by its exit status, its two output streams and the files it
// leaves behind. The Cli fixture points the environment at a temporary home and a local test hub,
// and the children inherit that. What the hub offers is set through the shelf, and putting a slug
// again with a higher version makes an update available. Each process hands its state to the next
// through the credential store, the installed registry and the bundle folder, so the order of
// calls within a test matters.
test::ProcessResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), VARN_HUB_CLI);
    return test::run_process(args);
}

// Signs in with the e-mail and password on standard input, as a script would.
test::ProcessResult sign_in_from_pipe(const std::string& input) {
    // With `sh -c`, the first argument after the script becomes $0 and the next $1, so the program
    // path and the input reach the shell as data and need no quoting. `printf '%s'` adds no line
    // end and interprets no escapes. A pipeline's status is that of its last command, so the
    // result carries the exit status of sign-in.
    return test::run_process({"/bin/sh", "-c", "printf '%s' \"$1\" | \"$0\" sign-in", VARN_HUB_CLI, input});
}

// The table line of `slug` in the output of `list`.
std::string row_of(const std::string& list_output, const std::string& slug) {
    std::size_t start = 0;
    while (start < list_output.size()) {
        const auto end = list_output.find('\n', start);
        const std::string line = list_output.substr(start, end - start);
        // The space after the slug keeps a short slug from matching a longer one: "a " does not
        // match the row "ab  ...". The header line begins with "SLUG" and so does not match a
        // lower-case slug.
        if (line.starts_with(slug + " "))
            return line;
        // A last line without a line end has to stop the loop here. npos + 1 would wrap to 0 and
        // start the search over from the top for ever.
        start = end == std::string::npos ? list_output.size() : end + 1;
    }
    // An empty row fails the callers' ends_with checks, so a missing plug-in shows up as a test
    // failure.
    return {};
}

// The members are built in the order they are declared, before SetUp runs. The folders need
// `home`, the base address needs a running `hub`, and `shelf` publishes through that hub, so
// moving a member can break the ones after it.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is then not run. Without this check the
        // tests would sign in and out against whatever credential store the developer's own
        // session uses.
        if (std::getenv("VARN_PRIVATE_SECRET_SERVICE") == nullptr) {
            GTEST_SKIP() << "needs the private Secret Service of scripts/with-secret-service.sh";
        }
        // A proxy set in the surrounding shell would be inherited by the children and could lead
        // their requests away from the test hub.
        test::clear_proxy_environment();
        hub.on("login", 200, R"({"token":"tok","email":"ada@example.test","display_name":"Ada"})");
        hub.on("logout", 204);
        // A 404 here stands for "no newer release": check-update then reports that the program is
        // up to date, or null with --json. A test that wants a release registers another answer.
        hub.on("update", 404);
    }

    // The session outlives the sign-in process, so later calls of cli() in the same test are
    // signed in. A failed ASSERT in here returns from this helper only; the calling test carries
    // on with the failure recorded.
    void sign_in() {
        const auto signed_in = sign_in_from_pipe("ada@example.test\nsecret\n");
        ASSERT_EQ(signed_in.exit_status, 0) << signed_in.err;
    }

    // The command-line tool reads its world from the environment, as the shipped program does.
    test::TempLocations home;
    // These three keep the children out of the real user's folders. They are set in the test
    // process itself, because the child processes take their environment from it.
    test::ScopedEnv home_folder{"HOME", (home.root() / "home").string()};
    test::ScopedEnv data_home{"XDG_DATA_HOME", (home.root() / "data").string()};
    test::ScopedEnv config_home{"XDG_CONFIG_HOME", (home.root() / "config").string()};
    test::TestHub hub;
    // A test can put another value over this one later, as the offline test does to make the hub
    // unreachable.
    test::ScopedEnv base{"OMBREL_HUB_API_BASE", hub.base_url()};
    test::PluginShelf shelf{hub};
};

// Follows one plug-in through its whole life. The STATE column goes from install to current, to
// update when 1.1 appears, back to current, and to install again after the removal.
TEST_F(Cli, signs_in_lists_installs_updates_and_removes) {
    shelf.put("verb", "Verb FX", "1.0");
    const auto signed_in = sign_in_from_pipe("ada@example.test\nsecret\n");
    ASSERT_EQ(signed_in.exit_status, 0) << signed_in.err;
    EXPECT_EQ(signed_in.out, "Signed in as ada@example.test.\n");
    EXPECT_EQ(hub.requests_to("login").at(0).body.find(R"("password":"secret")") != std::string::npos, true);

    const auto listed = cli({"list"});
    ASSERT_EQ(listed.exit_status, 0) << listed.err;
    // Compared to the letter, so column widths count. NAME is padded to its longest cell, the 12
    // characters of "Verb FX name", plus two spaces. The displayed name ends in " name" while the
    // bundle folder is "Verb FX.vst3", which shows whether a message uses the one or the other.
    EXPECT_EQ(listed.out, "Signed in as ada@example.test\nVST3 folder: " + home.vst3_dir().string() +
                              "\n\nSLUG  NAME          INSTALLED  LATEST  STATE\n"
                              "verb  Verb FX name  -          1.0     install\n");

    const auto installed = cli({"install", "verb"});
    ASSERT_EQ(installed.exit_status, 0) << installed.err;
    EXPECT_EQ(installed.out, "Installed Verb FX name 1.0.\n");
    EXPECT_EQ(installed.err, ""); // no progress line where no one watches
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb FX.vst3" / "version.txt"), "1.0");
    // The registry is compared as exact text, so its two-space indent and the missing line end
    // after the brace are part of what is checked.
    EXPECT_EQ(read_file(home.installed_path()), "{\n  \"verb\": \"1.0\"\n}");
    EXPECT_TRUE(row_of(cli({"list"}).out, "verb").ends_with(" current"));

    shelf.put("verb", "Verb FX", "1.1");
    const std::string update_row = row_of(cli({"list"}).out, "verb");
    EXPECT_TRUE(update_row.ends_with(" update")) << update_row;
    // Until the update is installed, the row has to go on showing the installed version 1.0 beside
    // the newer one on offer.
    EXPECT_NE(update_row.find(" 1.0 "), std::string::npos) << update_row;
    ASSERT_EQ(cli({"install", "verb"}).exit_status, 0);
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb FX.vst3" / "version.txt"), "1.1");
    EXPECT_EQ(read_file(home.installed_path()), "{\n  \"verb\": \"1.1\"\n}");
    EXPECT_TRUE(row_of(cli({"list"}).out, "verb").ends_with(" current"));

    const auto removed = cli({"remove", "verb"});
    ASSERT_EQ(removed.exit_status, 0) << removed.err;
    // The update to 1.1 kept version 1.0, so the removal deletes both and says so. Each holds a
    // version.txt of three bytes, and 3 / 1048576 rounds to 0.0 MB.
    EXPECT_EQ(removed.out, "Deletes 0.0 MB at " + (home.vst3_dir() / "Verb FX.vst3").string() +
                               " and the kept version 1.0 (0.0 MB)\nRemoved Verb FX name.\n");
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Verb FX.vst3"));
    // Removing the last plug-in leaves an empty object, not a missing file.
    EXPECT_EQ(read_file(home.installed_path()), "{}");
    EXPECT_TRUE(row_of(cli({"list"}).out, "verb").ends_with(" install"));

    const auto signed_out = cli({"sign-out"});
    EXPECT_EQ(signed_out.exit_status, 0);
    EXPECT_EQ(signed_out.out, "Signed out.\n");
    const auto after = cli({"list"});
    EXPECT_EQ(after.exit_status, 1);
    EXPECT_EQ(after.err, "Not signed in.\n");
    EXPECT_EQ(after.out, "");
}

TEST_F(Cli, errors_are_the_command_text_with_exit_status_one) {
    sign_in();
    shelf.put("verb", "Verb", "1.0");
    const auto unknown = cli({"install", "nope"});
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.err, "No plug-in with the slug \"nope\" is in the catalogue.\n");

    // This takes the place of the shelf's own download answer. The text in the hub's "error"
    // member has to come out word for word, with only a line end added.
    hub.on("download", 403, R"({"error":"Your licence does not cover this plug-in."})");
    const auto refused = cli({"install", "verb"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "Your licence does not cover this plug-in.\n");
    // Nothing was installed before, so a refused install must not even create the registry file.
    EXPECT_FALSE(fs::exists(home.installed_path()));
}

TEST_F(Cli, help_and_version_go_to_standard_output_and_mistakes_to_standard_error) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_start;
        std::string err_start;
    };
    // No case signs in, so help, version and usage must work without a session. Wrong arguments to
    // a known verb, or no verb at all, end with 1; an unknown verb ends with 2. The expected texts
    // are only the beginnings of the output, since full usage texts are longer.
    const Case cases[] = {
        {{"--help"}, 0, "usage: varn-hub-cli ", ""},
        {{"help", "install"}, 0, "usage: varn-hub-cli install SLUG...\n", ""},
        {{"--version"}, 0, "varn-hub-cli " + std::string(identity::version) + "\n", ""},
        {{}, 1, "", "usage: varn-hub-cli "},
        {{"install"}, 1, "", "usage: varn-hub-cli install SLUG...\n"},
        {{"list", "x"}, 1, "", "usage: varn-hub-cli list\n"},
        {{"frobnicate"}, 2, "", "\"frobnicate\" is not a verb of varn-hub-cli.\n\nusage: varn-hub-cli "},
    };
    for (const Case& c : cases) {
        const auto run = cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_status, c.status) << shown;
        // Every string starts with the empty string, so the prefix check alone would accept stray
        // output where none is expected. Comparing emptiness closes that gap: with an expected ""
        // and an actual "x", the first half holds and the second fails.
        EXPECT_TRUE(run.out.starts_with(c.out_start) && (run.out.empty() == c.out_start.empty())) << run.out;
        EXPECT_TRUE(run.err.starts_with(c.err_start) && (run.err.empty() == c.err_start.empty())) << run.err;
    }
}

TEST_F(Cli, several_slugs_run_in_turn_and_the_first_failure_stops_the_rest) {
    sign_in();
    // Slug "a" gets the name "A", so its bundle is A.vst3 and its messages speak of "A name".
    for (const char* slug : {"a", "b", "c"})
        shelf.put(slug, std::string(1, char(std::toupper(*slug))), "1");
    const std::string not_there = "No plug-in with the slug \"nope\" is in the catalogue.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        // What the registry must hold once the case has run; it is also the starting point of the
        // next case.
        InstalledRegistry after;
    };
    // The cases build on each other and must stay in this order. The first leaves a and b. The
    // second removes a, stops at "nope" and does not reach b, leaving b. The third installs c,
    // stops at "nope" and does not reach a, leaving b and c. What was done before the failing slug
    // is not undone.
    const Case cases[] = {
        {{"install", "a", "b"},
         0,
         "Installed A name 1.\nInstalled B name 1.\n",
         "",
         {{"a", "1"}, {"b", "1"}}},
        {{"remove", "a", "nope", "b"},
         1,
         "Deletes 0.0 MB at " + (home.vst3_dir() / "A.vst3").string() + "\nRemoved A name.\n",
         not_there,
         {{"b", "1"}}},
        {{"install", "c", "nope", "a"}, 1, "Installed C name 1.\n", not_there, {{"b", "1"}, {"c", "1"}}},
    };
    for (const Case& c : cases) {
        const auto run = cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_status, c.status) << shown;
        EXPECT_EQ(run.out, c.out) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
        EXPECT_EQ(load_registry(home.installed_path()), c.after) << shown;
    }
    // The folders have to agree with the registry: a was removed and not installed again, and c
    // went in before the failure.
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "A.vst3"));
    EXPECT_TRUE(fs::exists(home.vst3_dir() / "C.vst3"));
}

// The lines of a JSON answer, each read strictly; a line that is no JSON fails the test.
std::vector<Json> json_lines(const std::string& out) {
    std::vector<Json> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        // EXPECT is used because the ASSERT macros return without a value and so compile only in
        // functions returning void. The loop therefore has to cope with a missing line end itself.
        EXPECT_NE(end, std::string::npos) << "the last line has no line end: " << out;
        auto line = parse_strict_json(out.substr(start, end - start));
        EXPECT_TRUE(line) << out.substr(start, end - start);
        // A line that cannot be read still takes its place, as null, so the count and the
        // positions callers index by stay right.
        lines.push_back(line ? *line : Json());
        start = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST_F(Cli, with_json_every_verb_answers_json_lines_on_standard_output_alone) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    const auto listed = cli({"--json", "list"});
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_EQ(listed.err, "");
    // The same bytes as the matching `invoke` command: --json adds no envelope of its own to the
    // list while the hub answers.
    EXPECT_EQ(listed.out, cli({"invoke", "fetch_catalog"}).out);
    ASSERT_EQ(json_lines(listed.out).size(), 1u);
    EXPECT_EQ(json_lines(listed.out)[0]["plugins"][0]["state"], "install");

    const auto installed = cli({"--json", "install", "verb"});
    EXPECT_EQ(installed.exit_status, 0);
    EXPECT_EQ(installed.err, "");
    const auto lines = json_lines(installed.out);
    // A download event, a done event and the result are the least an install can print. The check
    // also guards front(), back() and the index of the second to last line below.
    ASSERT_GE(lines.size(), 3u) << installed.out;
    // Stops before the last line, which is the result and has other members. Writing i + 1 on the
    // left avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].is_object()) << lines[i];
        std::vector<std::string> members;
        for (const auto& [key, value] : lines[i].items())
            members.push_back(key);
        // Compared as a sequence, so the order of the members counts as well as their names.
        // Sorted by name, "done" would come first and this would fail. It also rules out extra
        // members, such as the "attempt" of a resume event.
        EXPECT_EQ(members, (std::vector<std::string>{"event", "slug", "phase", "done", "total"})) << lines[i];
        EXPECT_EQ(lines[i]["event"], "install_progress");
        EXPECT_EQ(lines[i]["slug"], "verb");
    }
    EXPECT_EQ(lines.front()["phase"], "download");
    EXPECT_EQ(lines[lines.size() - 2]["phase"], "done");
    EXPECT_EQ(lines.back(), (Json{{"event", "result"}, {"slug", "verb"}, {"version", "1.0"}}));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Again an ordered run. The removal needs the plug-in installed above, and its size_bytes of 3
    // is the text "1.0" in version.txt. The refused `invoke sign_out` must leave the session
    // alone, so that the real sign-out after it succeeds and only the last list finds no session.
    const Case cases[] = {
        {{"--json", "install", "nope"},
         1,
         R"({"error":"No plug-in with the slug \"nope\" is in the catalogue."})"},
        {{"--json", "remove", "verb"},
         0,
         dump_compact(Json{{"event", "deletes"},
                           {"slug", "verb"},
                           {"path", (home.vst3_dir() / "Verb FX.vst3").string()},
                           {"size_bytes", 3}}) +
             "\n" + R"({"event":"result","slug":"verb"})"},
        {{"--json", "check-update"}, 0, "null"},
        {{"--json", "invoke", "sign_out", "[]"}, 1, R"({"error":"The arguments must be a JSON object."})"},
        {{"--json", "sign-out"}, 0, "null"},
        {{"--json", "list"}, 1, R"({"error":"Not signed in."})"},
    };
    for (const Case& c : cases) {
        const auto run = cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_status, c.status) << shown;
        // The expected texts leave out the final line end, which is added here for every case.
        EXPECT_EQ(run.out, c.out + "\n") << shown;
        // With --json, failures such as an unknown slug are told on standard output too, so
        // standard error stays empty even with exit status 1.
        EXPECT_EQ(run.err, "") << shown;
    }
}

TEST_F(Cli, with_json_a_download_cut_and_resumed_passes_its_resume_event_on) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    const std::string archive = shelf.archive("verb");
    const std::size_t cut = archive.size() / 2;
    // The handler plays a connection that breaks once. A request without Range gets the first half
    // of the archive; one with Range gets the rest. It refers to `archive` and `cut` by reference,
    // so no download may be asked for after this test body has ended.
    hub.on("download", [&](const test::RecordedRequest& request) {
        if (request.header("Range")) {
            // Content-Range counts from zero and includes its last byte. For an archive of 1000
            // bytes the cut is at 500 and the header reads "bytes 500-999/1000".
            return test::CannedResponse{
                .status = 206,
                .body = archive.substr(cut),
                .headers = {{"Content-Range", "bytes " + std::to_string(cut) + "-" +
                                                  std::to_string(archive.size() - 1) + "/" +
                                                  std::to_string(archive.size())}},
                .content_type = "application/zip"};
        }
        // Announcing the full length while sending half is what makes the client see a broken
        // download instead of a short but complete one. The ETag gives the archive an identity
        // that a later request can refer to.
        return test::CannedResponse{.body = archive.substr(0, cut),
                                    .headers = {{"ETag", "\"v1\""}},
                                    .content_type = "application/zip",
                                    .announced_length = archive.size()};
    });
    const auto installed = cli({"--json", "install", "verb"});
    EXPECT_EQ(installed.exit_status, 0) << installed.err;
    std::vector<Json> resumes;
    for (const Json& line : json_lines(installed.out)) {
        // The default "" covers the result line, which has no "phase" member.
        if (line.value("phase", "") == "resume")
            resumes.push_back(line);
    }
    // Exactly one resume is expected: it starts from the bytes already received, not from zero,
    // and counts as attempt 1.
    EXPECT_EQ(resumes, (std::vector<Json>{Json{{"event", "install_progress"},
                                               {"slug", "verb"},
                                               {"phase", "resume"},
                                               {"done", cut},
                                               {"total", archive.size()},
                                               {"attempt", 1}}}))
        << installed.out;
}

TEST_F(Cli, ctrl_c_cancels_an_install_and_leaves_everything_as_it_was) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    // A full install of 1.0 comes first, so the cancelled update has something to damage. It has
    // to finish before the downloads are made to stall.
    ASSERT_EQ(cli({"install", "verb"}).exit_status, 0);
    const test::Tree old_bundle = test::read_tree(home.vst3_dir() / "Verb FX.vst3");
    const std::string old_registry = read_file(home.installed_path());

    shelf.put("verb", "Verb FX", "1.1");
    // Lives until the end of the test, so the download cannot finish before the signal arrives.
    const test::StalledDownloads stalled(hub);

    test::RunningProcess install({VARN_HUB_CLI, "--json", "install", "verb"});
    // The first progress line proves that the process is inside the install; a signal sent sooner
    // could hit it while still starting up. The text stops after the phase because the byte counts
    // that follow vary.
    ASSERT_TRUE(install.wait_for_output(R"({"event":"install_progress","slug":"verb","phase":"download")",
                                        std::chrono::seconds(60)))
        << install.out();
    install.signal(SIGINT);
    const auto result = install.finish();

    // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus signal number 2.
    EXPECT_EQ(result.exit_status, 130) << result.err;
    EXPECT_EQ(result.err, "Install cancelled.\n");
    // Unlike ordinary failures with --json, a cancellation is told on both streams. The leading
    // line end in the expected text makes sure that the error stands on a line of its own after
    // the progress lines.
    EXPECT_TRUE(result.out.ends_with("\n{\"error\":\"Install cancelled.\"}\n")) << result.out;
    EXPECT_EQ(test::read_tree(home.vst3_dir() / "Verb FX.vst3"), old_bundle);
    EXPECT_EQ(read_file(home.installed_path()), old_registry);
    // Looks for leftovers: a half-written or set-aside bundle beside the real one would be a
    // second name here.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.vst3_dir()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Verb FX.vst3"});
    // No change may stay recorded as unfinished, or a later run would find work left over from the
    // cancelled one.
    EXPECT_TRUE(pending_changes(home.data_dir()).empty());
}

// The result of `invoke COMMAND [ARGS]`, read as JSON.
Json invoked(const std::string& command, const std::string& args = "{}") {
    const auto run = cli({"invoke", command, args});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // Output that is not strict JSON becomes null here, so the failure appears in the caller's own
    // checks.
    return parse_strict_json(run.out).value_or(Json());
}

TEST_F(Cli, updates_verifies_rolls_back_removes_and_lists_offline) {
    // The offline notice shows a time of day, which the test cuts out of the stored timestamp.
    // With the time zone set to UTC both give the same hour.
    test::ScopedEnv utc{"TZ", "UTC"};
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    shelf.put("echo", "Echo", "1.0");
    ASSERT_EQ(cli({"install", "verb", "echo"}).exit_status, 0);

    // One newer version installs; the other is no archive at all, which does not stop the first.
    shelf.put_archive("echo", "Echo", "2.0", "not an archive");
    shelf.put("verb", "Verb FX", "2.0");
    // One failure makes the whole run end with 1, even though the other plug-in was updated.
    const auto updated = cli({"update", "--all"});
    EXPECT_EQ(updated.exit_status, 1) << updated.err;
    // Runs the update a second time to learn the wording of the error without fixing it in the
    // test. Echo fails again in the same way and is first in the answer. The command itself still
    // ends with 0, since the failure is told inside its entry.
    const std::string echo_error = invoked("update_all")[0].value("error", "");
    EXPECT_FALSE(echo_error.empty());
    EXPECT_EQ(updated.out, "Could not update Echo name: " + echo_error + "\nUpdated Verb FX name to 2.0.\n");
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"echo", "1.0"}, {"verb", "2.0"}}));

    const fs::path bundle = home.vst3_dir() / "Verb FX.vst3";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case verified[] = {
        {{"verify"}, 0, "Echo name: ok\nVerb FX name: ok\n"},
        {{"verify", "verb"}, 0, "Verb FX name: ok\n"},
    };
    for (const Case& c : verified) {
        const auto run = cli(c.args);
        EXPECT_EQ(run.exit_status, c.status) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    }
    // Changes the installed file without going through the hub. `verify` must name the file and
    // end with 1, while Echo stays ok.
    test::write_file(bundle / "version.txt", "tampered");
    const auto tampered = cli({"verify"});
    EXPECT_EQ(tampered.exit_status, 1) << tampered.err;
    EXPECT_EQ(tampered.out, "Echo name: ok\nVerb FX name: modified\n  changed: version.txt\n");

    // The rollback has to succeed although the installed bundle was altered, and it brings back
    // the kept 1.0 files.
    const auto rolled_back = cli({"rollback", "verb"});
    EXPECT_EQ(rolled_back.exit_status, 0) << rolled_back.err;
    EXPECT_EQ(rolled_back.out, "Rolled back Verb FX name to 1.0.\n");
    EXPECT_EQ(read_file(bundle / "version.txt"), "1.0");
    // Echo's only update failed, so it has no earlier version to go back to.
    const auto again = cli({"rollback", "echo"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.err, "No previous version of Echo is kept.\n");

    // Read before the removal, because the sizes and the path are gone afterwards.
    const Json details = invoked("installed_details");
    // Picks the entry by slug, so the order of the two installed plug-ins does not matter.
    const Json verb_details = details[0]["slug"] == "verb" ? details[0] : details[1];
    // Formats a size as the tool does, with 1048576 bytes to the megabyte and one decimal: 1572864
    // bytes become "1.5 MB".
    const auto megabytes = [](const Json& bytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%.1f MB", bytes.get<double>() / 1048576.0);
        return std::string(size);
    };
    // The version rolled back from is kept, and goes with the removal.
    ASSERT_EQ(verb_details["previous"], "2.0");
    const auto removed = cli({"remove", "verb"});
    EXPECT_EQ(removed.exit_status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Deletes " + megabytes(verb_details["size_bytes"]) + " at " +
                               verb_details["path"].get<std::string>() + " and the kept version 2.0 (" +
                               megabytes(verb_details["previous_size_bytes"]) + ")\nRemoved Verb FX name.\n");
    EXPECT_EQ(verb_details["path"], bundle.string());
    EXPECT_FALSE(fs::exists(bundle));

    // Once the hub no longer answers, the catalogue last loaded is shown, saying from when.
    const auto online = cli({"list"});
    ASSERT_EQ(online.exit_status, 0) << online.err;
    // Taken after the last online list, so it is the time of the catalogue that the offline runs
    // will show.
    const std::string fetched_at = invoked("cached_catalog")["fetched_at"].get<std::string>();
    // Takes the hub away by naming a port where no server is expected, which makes a connection
    // fail at once instead of waiting for a timeout.
    test::ScopedEnv gone{"OMBREL_HUB_API_BASE", "http://127.0.0.1:1"};
    const auto offline = cli({"list"});
    EXPECT_EQ(offline.exit_status, 0) << offline.err;
    // Characters 11 to 15 of the timestamp are the hour and minute: "2025-01-02T09:30:00Z" gives
    // "09:30". Below the notice, the table must equal the online one to the letter.
    EXPECT_EQ(offline.out,
              "Offline \u2014 showing the catalogue from " + fetched_at.substr(11, 5) + ".\n" + online.out);
    const auto offline_json = cli({"--json", "list"});
    EXPECT_EQ(offline_json.exit_status, 0);
    // Offline, the answer has another shape: one object that wraps the catalogue with an "offline"
    // mark and its time, where the online answer is the catalogue itself.
    const auto lines = json_lines(offline_json.out);
    ASSERT_EQ(lines.size(), 1u) << offline_json.out;
    EXPECT_EQ(lines[0]["offline"], true);
    EXPECT_EQ(lines[0]["fetched_at"], fetched_at);
    EXPECT_EQ(lines[0]["catalog"], invoked("cached_catalog")["catalog"]);
    // What works on the installed plug-ins alone works offline too, saying so first.
    const std::string from = "Offline \u2014 using the catalogue from " + fetched_at.substr(11, 5) + ".\n";
    const auto verified_offline = cli({"verify", "echo"});
    EXPECT_EQ(verified_offline.exit_status, 0) << verified_offline.err;
    EXPECT_EQ(verified_offline.out, from + "Echo name: ok\n");
    const auto removed_offline = cli({"remove", "echo"});
    EXPECT_EQ(removed_offline.exit_status, 0) << removed_offline.err;
    EXPECT_TRUE(removed_offline.out.starts_with(from + "Deletes ")) << removed_offline.out;
    EXPECT_TRUE(removed_offline.out.ends_with("\nRemoved Echo name.\n")) << removed_offline.out;
    EXPECT_FALSE(fs::exists(home.vst3_dir() / "Echo.vst3"));
    // Installs need the hub; their failure is told as before.
    EXPECT_EQ(cli({"install", "verb"}).err.starts_with("error sending request"), true);
}

TEST_F(Cli, an_install_tells_where_it_kept_a_bundle_the_hub_had_not_installed_and_rollback_puts_it_back) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    const fs::path bundle = home.vst3_dir() / "Verb FX.vst3";
    // Written straight into the plug-in folder, so no registry entry stands behind it.
    test::write_file(bundle / "version.txt", "by hand");

    const auto installed = cli({"install", "verb"});
    ASSERT_EQ(installed.exit_status, 0) << installed.err;
    const std::string kept_line =
        "The bundle that was in its place, which the hub had not installed, is kept at ";
    ASSERT_TRUE(installed.out.starts_with(kept_line)) << installed.out;
    // Cuts out the path between the fixed opening and the ` ("` that follows it. If the opening
    // has 80 characters and the path 30, find gives 110 and the length is 110 - 80 = 30.
    const std::string kept_at =
        installed.out.substr(kept_line.size(), installed.out.find(" (\"") - kept_line.size());
    EXPECT_EQ(read_file(fs::path(kept_at) / "version.txt"), "by hand");
    EXPECT_TRUE(installed.out.ends_with(" (\"rollback verb\" puts it back).\nInstalled Verb FX name 1.0.\n"))
        << installed.out;

    // A bundle put there by hand has no version the hub knows of, so the message speaks of putting
    // it back and names no version.
    const auto rolled_back = cli({"rollback", "verb"});
    EXPECT_EQ(rolled_back.exit_status, 0) << rolled_back.err;
    EXPECT_EQ(rolled_back.out, "Put back the Verb FX name bundle that the hub had replaced.\n");
    EXPECT_EQ(read_file(bundle / "version.txt"), "by hand");
}

TEST_F(Cli, a_rollback_pins_update_all_passes_the_pinned_by_and_pin_and_unpin_say_so) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    shelf.put("echo", "Echo", "1.0");
    ASSERT_EQ(cli({"install", "verb", "echo"}).exit_status, 0);
    // Verb goes up to 2.0 and keeps 1.0, while Echo stays at 1.0 with 2.0 on offer. The run of
    // cases below needs exactly this start.
    shelf.put("verb", "Verb FX", "2.0");
    ASSERT_EQ(cli({"update", "verb"}).exit_status, 0);
    shelf.put("echo", "Echo", "2.0");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // One continuous story. Verb goes back to 1.0 and is pinned, so `update --all` raises Echo
    // alone. Verb then returns to 2.0, is unpinned, pinned and unpinned again, and Echo is pinned
    // at 2.0. An error about an unknown slug ends the run.
    const Case cases[] = {
        // Back to the older kept version: a roll-back, which pins.
        {{"rollback", "verb"}, 0, "Rolled back Verb FX name to 1.0.\n", ""},
        {{"update", "--all"},
         0,
         "Updated Echo name to 2.0.\nSkipped Verb FX name: it is pinned at 1.0.\n",
         ""},
        // Forward to the newer kept version: a restore.
        {{"rollback", "verb"}, 0, "Restored Verb FX name to 2.0.\n", ""},
        {{"unpin", "verb"}, 0, "Unpinned Verb FX name.\n", ""},
        {{"--json", "pin", "verb"},
         0,
         R"({"event":"result","slug":"verb","pinned":true})"
         "\n",
         ""},
        {{"--json", "unpin", "verb"},
         0,
         R"({"event":"result","slug":"verb","pinned":false})"
         "\n",
         ""},
        {{"pin", "echo"}, 0, "Pinned Echo name at 2.0.\n", ""},
        {{"pin", "nope"}, 1, "", "No plug-in with the slug \"nope\" is in the catalogue.\n"},
    };
    for (const Case& c : cases) {
        const auto run = cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_status, c.status) << shown << run.err;
        EXPECT_EQ(run.out, c.out) << shown;
        EXPECT_EQ(run.err, c.err) << shown;
    }
    const std::string listed = cli({"list"}).out;
    // A pin is added to the state as a suffix. Since Verb's row must end in " current", that check
    // also proves it has no pin left.
    EXPECT_TRUE(row_of(listed, "echo").ends_with(" current (pinned)")) << listed;
    EXPECT_TRUE(row_of(listed, "verb").ends_with(" current")) << listed;
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"echo", "2.0"}, {"verb", "2.0"}}));

    // Not installed, so not pinned.
    ASSERT_EQ(cli({"remove", "echo"}).exit_status, 0);
    const auto refused = cli({"pin", "echo"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.err, "Echo name cannot be pinned: the hub did not install it.\n");
}

TEST_F(Cli, texts_from_the_service_reach_the_terminal_without_their_control_characters) {
    sign_in();
    // A window title, a screen clear and a C1 escape in the product's name and version.
    shelf.put("evil", "Evil\x1B]0;owned\x07",
              "1.0\x1B[2J\xC2\x9B"
              "31m");
    const auto listed = cli({"list"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    // The escape character, the bell and the C1 control must all be gone. The last is U+009B,
    // which UTF-8 writes as the two bytes C2 9B.
    EXPECT_EQ(listed.out.find('\x1B'), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\x07'), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("\xC2\x9B"), std::string::npos) << listed.out;
    // Each control character is replaced by U+FFFD, the bytes EF BF BD, and the printable text
    // around it stays. The name is therefore still readable, but the terminal no longer takes it
    // as a command.
    EXPECT_NE(listed.out.find("Evil\xEF\xBF\xBD]0;owned\xEF\xBF\xBD name"), std::string::npos) << listed.out;

    // JSON stays exact: the same texts, escaped as JSON escapes them.
    const auto json = cli({"--json", "list"});
    const auto lines = json_lines(json.out);
    ASSERT_EQ(lines.size(), 1u) << json.out;
    EXPECT_EQ(lines[0]["plugins"][0]["name"], "Evil\x1B]0;owned\x07 name");
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, \x9B31 would be read as a single escape.
    EXPECT_EQ(lines[0]["plugins"][0]["latest"]["version"], "1.0\x1B[2J\xC2\x9B"
                                                           "31m");
}

// The kept catalogue serves offline use, so failing to read or store it must not stop an update
// while the hub answers.
TEST_F(Cli, update_all_works_when_the_kept_catalogue_cannot_be_read) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    ASSERT_EQ(cli({"install", "verb"}).exit_status, 0);
    shelf.put("verb", "Verb FX", "2.0");
    // A folder where the kept catalogue goes: it can be neither read nor written.
    fs::remove(home.local_data_dir() / "Catalogue.json");
    // The file of that name has to be gone first, since a folder cannot be created where a file
    // stands.
    fs::create_directories(home.local_data_dir() / "Catalogue.json");

    const auto updated = cli({"update", "--all"});
    EXPECT_EQ(updated.exit_status, 0) << updated.err;
    EXPECT_EQ(updated.out, "Updated Verb FX name to 2.0.\n");
    EXPECT_EQ(load_registry(home.installed_path()), (InstalledRegistry{{"verb", "2.0"}}));
}

TEST_F(Cli, with_json_update_all_and_verify_answer_a_line_per_plug_in) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    shelf.put("echo", "Echo", "1.0");
    ASSERT_EQ(cli({"install", "verb", "echo"}).exit_status, 0);
    shelf.put_archive("echo", "Echo", "2.0", "not an archive");
    shelf.put("verb", "Verb FX", "2.0");

    const auto updated = cli({"--json", "update", "--all"});
    EXPECT_EQ(updated.exit_status, 1);
    EXPECT_EQ(updated.err, "");
    std::vector<Json> results;
    // Splits the output into results and progress; a line of any other kind fails the test.
    for (const Json& line : json_lines(updated.out)) {
        if (line["event"] == "result")
            results.push_back(line);
        else
            EXPECT_EQ(line["event"], "install_progress") << line;
    }
    ASSERT_EQ(results.size(), 2u) << updated.out;
    EXPECT_EQ(results[0]["slug"], "echo");
    EXPECT_TRUE(results[0]["error"].is_string()) << results[0];
    // Three members are event, slug and error, so a failed plug-in carries no version.
    EXPECT_EQ(results[0].size(), 3u);
    EXPECT_EQ(results[1], (Json{{"event", "result"}, {"slug", "verb"}, {"version", "2.0"}}));
    // The run ends on the last plug-in's result. The failed one is told by its own line and the
    // exit status, with no closing error line.
    EXPECT_EQ(json_lines(updated.out).back(), results[1]);

    // A file that the install did not bring counts as a modification too, listed under "added" and
    // apart from changed and missing files.
    test::write_file(home.vst3_dir() / "Verb FX.vst3" / "extra.txt", "added");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // The order matters: `verify` has to see the extra file before the rollback replaces the
    // bundle. Its lines carry no "event" member, unlike those of installs and rollbacks.
    const Case cases[] = {
        {{"--json", "verify"},
         1,
         R"({"slug":"echo","status":"ok","changed":[],"missing":[],"added":[]})"
         "\n"
         R"({"slug":"verb","status":"modified","changed":[],"missing":[],"added":["extra.txt"]})"
         "\n"},
        {{"--json", "rollback", "verb"},
         0,
         R"({"event":"result","slug":"verb","version":"1.0"})"
         "\n"},
        {{"--json", "rollback", "nope"},
         1,
         R"({"error":"No plug-in with the slug \"nope\" is in the catalogue."})"
         "\n"},
    };
    for (const Case& c : cases) {
        const auto run = cli(c.args);
        const std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.exit_status, c.status) << shown;
        EXPECT_EQ(run.out, c.out) << shown;
        EXPECT_EQ(run.err, "") << shown;
    }
}

TEST_F(Cli, ctrl_c_during_update_all_cancels_every_install_and_changes_nothing) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    shelf.put("echo", "Echo", "1.0");
    ASSERT_EQ(cli({"install", "verb", "echo"}).exit_status, 0);
    const std::string old_registry = read_file(home.installed_path());

    // Every download sends its first 64 KiB and then nothing, until the test ends.
    shelf.put("verb", "Verb FX", "1.1");
    shelf.put("echo", "Echo", "1.1");
    // Set up only after both installs of 1.0, which need working downloads.
    const test::StalledDownloads stalled(hub);

    test::RunningProcess update({VARN_HUB_CLI, "--json", "update", "--all"});
    // Echo is the one to wait for because it comes first in the run. Verb is then still waiting
    // its turn when the signal arrives.
    ASSERT_TRUE(update.wait_for_output(R"({"event":"install_progress","slug":"echo","phase":"download")",
                                       std::chrono::seconds(60)))
        << update.out();
    update.signal(SIGINT);
    const auto result = update.finish();

    EXPECT_EQ(result.exit_status, 130) << result.err;
    EXPECT_EQ(result.err, "Install cancelled.\n");
    EXPECT_TRUE(result.out.ends_with("\n{\"error\":\"Install cancelled.\"}\n")) << result.out;
    // A cancelled run has no result for single plug-ins, only the one closing error.
    EXPECT_EQ(result.out.find(R"("event":"result")"), std::string::npos) << result.out;
    EXPECT_EQ(read_file(home.installed_path()), old_registry);
    EXPECT_EQ(read_file(home.vst3_dir() / "Verb FX.vst3" / "version.txt"), "1.0");
    EXPECT_TRUE(pending_changes(home.data_dir()).empty());
    // The plug-in still waiting in the run was taken out, not started and then cancelled.
    const auto downloads = std::ranges::count_if(
        hub.requests(), [](const auto& request) { return request.target.starts_with("/api/hub/download"); });
    // Verb 1.0, Echo 1.0 and the stalled Echo 1.1 make three. A fourth request would mean that
    // Verb's update had been started after the cancellation.
    EXPECT_EQ(downloads, 3) << "two installs and one update";
}

TEST_F(Cli, check_update_tells_of_a_newer_release_and_invoke_still_answers_json) {
    // No sign-in comes before this, so looking for a new release has to work without a session.
    const auto current = cli({"check-update"});
    EXPECT_EQ(current.exit_status, 0) << current.err;
    EXPECT_EQ(current.out, "Ombrel Hub " + std::string(identity::version) + " is up to date.\n");

    // Replaces the fixture's 404 for the rest of the test.
    hub.on("update", 200,
           R"({"version":"0.3.0","notes":"Faster installs.","download_url":"https://example.test/hub",)"
           R"("sha256":"","published_at":"2025-01-02"})");
    const auto newer = cli({"check-update"});
    EXPECT_EQ(newer.exit_status, 0) << newer.err;
    EXPECT_EQ(newer.out, "Ombrel Hub 0.3.0 is available: https://example.test/hub\nFaster installs.\n");

    // `invoke` gives back the hub's members in the hub's order, including those the plain text
    // leaves out. The local name hides the helper invoked() in this test.
    const auto invoked = cli({"invoke", "check_for_update"});
    EXPECT_EQ(invoked.exit_status, 0);
    EXPECT_EQ(invoked.out,
              R"({"version":"0.3.0","notes":"Faster installs.","download_url":"https://example.test/hub",)"
              R"("sha256":"","published_at":"2025-01-02"})"
              "\n");
}

// Every process reads, changes and writes the same registry file. If two of them read it before
// either wrote, the later write would lose the other's entry, and the comparison at the end would
// show it.
TEST_F(Cli, several_processes_installing_and_removing_at_once_keep_every_entry) {
    sign_in();
    constexpr int plugins = 12;
    for (int i = 0; i < plugins; ++i)
        shelf.put("p" + std::to_string(i), "P" + std::to_string(i), "1");
    // The first half, p0 to p5, is installed beforehand so that there is something to remove while
    // p6 to p11 go in.
    for (int i = 0; i < plugins / 2; ++i)
        ASSERT_EQ(cli({"install", "p" + std::to_string(i)}).exit_status, 0);

    std::vector<std::thread> processes;
    // Given its full size before any thread starts, so each thread writes its own element and the
    // vector does not move under them.
    std::vector<test::ProcessResult> results(plugins);
    for (int i = 0; i < plugins; ++i) {
        // The index is copied, because the loop variable changes while the threads run.
        processes.emplace_back([i, &results] {
            results[i] = cli({i < plugins / 2 ? "remove" : "install", "p" + std::to_string(i)});
        });
    }
    // All threads must have ended before `results` is read.
    for (auto& process : processes)
        process.join();

    InstalledRegistry expected;
    for (int i = 0; i < plugins; ++i) {
        EXPECT_EQ(results[i].exit_status, 0) << results[i].err;
        const fs::path bundle = home.vst3_dir() / ("P" + std::to_string(i) + ".vst3");
        // Folders and registry must agree: with 12 plug-ins, those from index 6 up exist and the
        // rest are gone.
        EXPECT_EQ(fs::exists(bundle), i >= plugins / 2) << bundle;
        if (i >= plugins / 2)
            expected["p" + std::to_string(i)] = "1";
    }
    EXPECT_EQ(load_registry(home.installed_path()), expected);
}

// Adds what the terminal shows within `timeout_ms` to `shown`; false once the program has closed it.
bool read_some(int terminal, std::string& shown, int timeout_ms) {
    pollfd ready{terminal, POLLIN, 0};
    const int polled = ::poll(&ready, 1, timeout_ms);
    // A timeout means only that nothing was shown for now; the terminal still counts as open.
    if (polled == 0)
        return true;
    char buffer[256];
    // A failed poll is treated like a failed read. On Linux, reading the test's side once the
    // program has closed its own gives an error rather than an end of file, so both zero and
    // negative results mean closed. One call takes at most 256 bytes and leaves the rest to the
    // next.
    const ssize_t got = polled > 0 ? ::read(terminal, buffer, sizeof buffer) : -1;
    if (got <= 0)
        return false;
    shown.append(buffer, static_cast<std::size_t>(got));
    return true;
}

// Reads until `marker` shows, the terminal closes, or a minute passes.
void read_until(int terminal, const std::string& marker, std::string& shown) {
    // Searches everything shown so far, so a marker split between two reads is still found. A
    // marker that is already there returns at once, so each wait needs a text of its own.
    for (int round = 0; round < 600 && shown.find(marker) == std::string::npos; ++round) {
        if (!read_some(terminal, shown, 100))
            return;
    }
}

// The program's exit status once it has ended; it is killed when it has not ended in a minute.
int exit_status_of(pid_t child, int terminal, std::string& shown) {
    bool open = true;
    for (int round = 0; round < 600; ++round) {
        int status = 0;
        // WNOHANG returns 0 while the program still runs, which lets the loop go on reading.
        // Output has to be taken in meanwhile, or a program that fills the terminal's buffer would
        // block and not end.
        if (::waitpid(child, &status, WNOHANG) == child) {
            // A program ended by a signal has no exit status and gives -1, which no normal exit
            // can give.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Once the terminal has closed, read_some would return immediately, so sleeping keeps each
        // round at about 100 ms and the limit at about a minute.
        if (open) {
            open = read_some(terminal, shown, 100);
        } else {
            ::usleep(100 * 1000);
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

// Starts the tool with `args` on a new pseudo-terminal of 100 columns; `terminal` is the test's side.
pid_t start_on_terminal(const std::vector<std::string>& args, int& terminal) {
    // Made before the fork: the child of a process with threads may only call what is signal-safe.
    std::vector<char*> argv{const_cast<char*>(VARN_HUB_CLI)};
    // The pointers borrow from `args`, which stays alive in the caller throughout the call.
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    // The child gets the new terminal as its standard input, output and error, so the tool takes
    // itself to be used by a person. The caller closes `terminal` and waits for the child; a
    // negative result means that none was started.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    // A successful execv does not return, so the exit with 127 is reached only when the tool could
    // not be started. _exit is used so that the copied test process runs none of its exit
    // handlers.
    if (child == 0) {
        ::execv(VARN_HUB_CLI, argv.data());
        ::_exit(127);
    }
    return child;
}

TEST_F(Cli, sign_in_on_a_terminal_does_not_show_the_password) {
    int terminal = -1;
    const pid_t child = start_on_terminal({"sign-in"}, terminal);
    ASSERT_GE(child, 0);
    std::string shown;
    read_until(terminal, "E-mail: ", shown);
    ASSERT_EQ(::write(terminal, "ada@example.test\n", 17), 17);
    // The password may be typed only once its prompt shows. Sent sooner, it could arrive while the
    // terminal still echoes what is typed, and the test would fail for that reason alone.
    read_until(terminal, "Password: ", shown);
    ASSERT_EQ(::write(terminal, "hidden-secret\n", 14), 14);
    const int status = exit_status_of(child, terminal, shown);
    ::close(terminal);

    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("ada@example.test"), std::string::npos) << shown; // the e-mail address is echoed
    EXPECT_EQ(shown.find("hidden-secret"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Signed in as ada@example.test."), std::string::npos) << shown;
    const auto logins = hub.requests_to("login");
    ASSERT_EQ(logins.size(), 1u);
    // Shows that the password was hidden on the screen but still reached the hub whole.
    EXPECT_NE(logins[0].body.find(R"("password":"hidden-secret")"), std::string::npos);
}

TEST_F(Cli, install_on_a_terminal_redraws_a_progress_line_and_clears_it_before_the_result) {
    sign_in();
    shelf.put("verb", "Verb FX", "1.0");
    struct Case {
        std::vector<std::string> args;
        bool progress;
    };
    // The second case installs the same version again, on a terminal but with --json: there the
    // machine-readable output must win and no progress line may appear.
    for (const Case& c : {Case{{"install", "verb"}, true}, Case{{"--json", "install", "verb"}, false}}) {
        int terminal = -1;
        const pid_t child = start_on_terminal(c.args, terminal);
        ASSERT_GE(child, 0);
        std::string shown;
        const int status = exit_status_of(child, terminal, shown);
        ::close(terminal);
        EXPECT_EQ(status, 0) << shown;
        EXPECT_EQ(shown.starts_with("\rverb: downloading "), c.progress) << shown;
        EXPECT_EQ(shown.find("\rverb: ") != std::string::npos, c.progress) << shown;
        // The terminal turns each line end into "\r\n", which is why the expected text ends that
        // way.
        if (c.progress) {
            // Blanked, and back at the start of the line, before the result.
            EXPECT_TRUE(shown.ends_with(" \rInstalled Verb FX name 1.0.\r\n")) << shown;
        }
    }
}

} // namespace
} // namespace varn
