/*
 * Drives a `CommandBridge` from the outside and checks which names it accepts, how it words
 * failures and which commands run on the caller's thread. A test builds a `TaskRunner`, a context
 * source and a command table, then sends commands either through `call`, which waits for the
 * answer, or through `dispatch`, which hands it to a callback. Some tables are the real
 * `hub_commands()`; others hold small bodies that throw, block or echo, to bring about one
 * situation. Tests with overlapping tasks use promises or a condition variable instead of sleeps,
 * so their outcome does not hang on timing.
 */
#include "app/command_bridge.h"

#include "app/hub_commands.h"
#include "base/strict_json.h"
#include "support/memory_credential_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace varn {
namespace {

using namespace std::chrono_literals;

// A context without a session; paths_info answers from its locations.
ContextSource test_context() {
    // The store is created inside the lambda, so each context gets an empty one of its own and
    // nothing carries over between commands.
    return [] {
        return CommandContext{
            std::make_shared<test::MemoryCredentialStore>(), {}, {"http://127.0.0.1:9", "/d", "/v"}, {}};
    };
}

// Calls the command through the bridge and waits for its answer; nothing when the bridge refused
// the name.
std::optional<CommandOutcome> call(CommandBridge& bridge, std::string_view name,
                                   const std::string& args_json) {
    // `value()` throws on malformed JSON, so a typing mistake in a test's arguments shows up as an
    // exception and not as a command's answer.
    auto outcome = bridge.call(name, parse_strict_json(args_json).value());
    // The bridge reports a refused name as an ordinary error, told apart only by its text. Turning
    // it into an empty optional lets tests separate "not a command" from "the command ran and
    // failed", which stays a filled optional holding an error.
    if (!outcome && outcome.error() == unknown_command_text(name)) {
        return std::nullopt;
    }
    return outcome;
}

TEST(CommandBridge, names_are_matched_byte_for_byte_and_unknown_names_run_nothing) {
    TaskRunner runner;
    CommandBridge bridge(test_context(), hub_commands(), runner);
    for (const char* name :
         {"Paths_info", "paths_info ", " paths_info", "paths-info", "", "open_URL", "sign_in\n"}) {
        // This checks the optional alone: a near miss that was accepted would fail here even if
        // its command then returned an error.
        EXPECT_FALSE(call(bridge, name, "{}")) << name;
    }
    EXPECT_TRUE(call(bridge, "paths_info", "{}"));
    EXPECT_EQ(unknown_command_text("x"), "Unknown command `x`.");
    bool answered = false;
    // `dispatch` signals a refused name through its return value and leaves the callback uncalled,
    // so a caller that waits for the callback without looking at the result would wait forever.
    EXPECT_FALSE(bridge.dispatch("paths-info", Json::object(), [&](CommandOutcome) { answered = true; }));
    EXPECT_FALSE(answered);
}

TEST(CommandBridge, each_dispatch_asks_for_a_fresh_context) {
    int contexts = 0;
    TaskRunner runner;
    CommandBridge bridge(
        [&contexts] {
            // The count becomes the port, so the answer itself shows which context was used: the
            // first call sees port 1, the second port 2. A context kept from the first call would
            // give port 1 twice.
            ++contexts;
            return CommandContext{
                nullptr, {}, {"http://127.0.0.1:" + std::to_string(contexts), "/d", "/v"}, {}};
        },
        hub_commands(), runner);
    EXPECT_EQ(bridge.call("paths_info").value()["api_base"], "http://127.0.0.1:1");
    EXPECT_EQ(bridge.call("paths_info").value()["api_base"], "http://127.0.0.1:2");
    EXPECT_FALSE(bridge.call("no_such_command"));
    EXPECT_EQ(contexts, 2); // a name that is not a command makes none
}

// An int and a string literal do not derive from std::exception and so have no `what()` to pass
// on; the answer falls back to a fixed text with the command's name. One body runs as a task and
// one inline, because both paths have to catch it.
TEST(CommandBridge, a_task_that_cannot_start_or_throws_anything_is_answered_with_a_text) {
    const std::vector<CommandSpec> commands = {
        {"throws_a_number", CommandRun::Task,
         [](const CommandContext&, const Json&) -> CommandOutcome { throw 42; }},
        {"throws_inline", CommandRun::Inline,
         [](const CommandContext&, const Json&) -> CommandOutcome { throw "text"; }},
    };
    TaskRunner runner;
    CommandBridge bridge(test_context(), commands, runner);
    EXPECT_EQ(
        bridge.call("throws_a_number"),
        CommandOutcome(std::unexpected("The command `throws_a_number` failed with an unexpected error.")));
    EXPECT_EQ(
        bridge.call("throws_inline"),
        CommandOutcome(std::unexpected("The command `throws_inline` failed with an unexpected error.")));

    // Stands in for a system out of threads by throwing the same exception type as std::thread's
    // constructor. The failure has to come back as the command's answer and not escape from
    // `call`.
    TaskRunner no_threads([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    CommandBridge starved(test_context(), hub_commands(), no_threads);
    const auto outcome = starved.call("fetch_catalog");
    ASSERT_FALSE(outcome);
    // Only the fixed start is compared, since the wording of system errors differs between
    // platforms.
    EXPECT_TRUE(outcome.error().starts_with("The command `fetch_catalog` could not be started: "))
        << outcome.error();
    EXPECT_TRUE(starved.call("paths_info")); // inline commands need no thread
}

// Vector equality compares order as well as content, so adding, moving or removing a command, or
// switching it between Task and Inline, needs the same change in `expected`.
TEST(CommandBridge, the_table_holds_the_commands_and_how_they_run) {
    std::vector<std::pair<std::string, CommandRun>> table;
    for (const auto& spec : hub_commands())
        table.emplace_back(spec.name, spec.run);
    const std::vector<std::pair<std::string, CommandRun>> expected = {
        {"sign_in", CommandRun::Task},           {"sign_out", CommandRun::Task},
        {"restore_session", CommandRun::Task},   {"fetch_catalog", CommandRun::Task},
        {"install_plugin", CommandRun::Task},    {"repair_plugin", CommandRun::Task},
        {"cancel_install", CommandRun::Inline},  {"update_all", CommandRun::Task},
        {"rollback_plugin", CommandRun::Task},   {"verify_plugin", CommandRun::Task},
        {"installed_details", CommandRun::Task}, {"cached_catalog", CommandRun::Task},
        {"catalog_or_kept", CommandRun::Task},   {"uninstall_plugin", CommandRun::Task},
        {"pin_plugin", CommandRun::Task},        {"check_for_update", CommandRun::Task},
        {"open_url", CommandRun::Inline},        {"paths_info", CommandRun::Inline},
    };
    EXPECT_EQ(table, expected);
}

TEST(CommandBridge, argument_errors_name_the_first_failing_argument_and_command) {
    TaskRunner runner;
    CommandBridge bridge(test_context(), hub_commands(), runner);
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // The texts are compared whole. When several arguments are wrong, the first one is named: with
    // `email` 1 and `password` null, only `email` is reported. For a wrong type inside an object
    // the text adds the innermost field, so a `size` of -1 within `latest` ends in "at `size`",
    // without the path to it.
    const Case cases[] = {
        {"sign_in", R"({"email":"a@b.c"})",
         "invalid args `password` for command `sign_in`: missing field `password`"},
        {"sign_in", R"({})", "invalid args `email` for command `sign_in`: missing field `email`"},
        {"sign_in", R"({"email":1,"password":null})",
         "invalid args `email` for command `sign_in`: invalid type: an integer, expected a string"},
        {"sign_in", R"({"email":"a@b.c","password":false})",
         "invalid args `password` for command `sign_in`: invalid type: a boolean, expected a string"},
        {"cancel_install", R"({})", "invalid args `slug` for command `cancel_install`: missing field `slug`"},
        {"open_url", R"({"url":null})",
         "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {"install_plugin", R"({"plugin":"x"})",
         "invalid args `plugin` for command `install_plugin`: invalid type: a string, expected an object"},
        {"install_plugin", R"({"plugin":{"slug":"s","name":"n"}})",
         "invalid args `plugin` for command `install_plugin`: missing field `product`"},
        {"uninstall_plugin",
         R"({"plugin":{"slug":"s","name":"n","product":"p","latest":{"version":"1","size":-1}}})",
         "invalid args `plugin` for command `uninstall_plugin`: invalid type: a negative integer, expected "
         "an unsigned "
         "64-bit integer at `size`"},
        {"repair_plugin", R"({"plugin":"x"})",
         "invalid args `plugin` for command `repair_plugin`: invalid type: a string, expected an object"},
        {"pin_plugin", R"({"pinned":true})",
         "invalid args `slug` for command `pin_plugin`: missing field `slug`"},
        {"pin_plugin", R"({"slug":"s","pinned":"yes"})",
         "invalid args `pinned` for command `pin_plugin`: invalid type: a string, expected a boolean"},
        {"uninstall_plugin", R"({"plugin":{"slug":"s","name":"n","product":"p","is_free":null}})",
         "invalid args `plugin` for command `uninstall_plugin`: invalid type: null, expected a boolean at "
         "`is_free`"},
    };
    for (const auto& c : cases) {
        auto outcome = call(bridge, c.command, c.args);
        // Both checks are ASSERTs because the lines after them dereference: the first makes sure
        // the name was accepted, the second that there is an error to read.
        ASSERT_TRUE(outcome) << c.command;
        ASSERT_FALSE(*outcome) << c.command << " " << c.args;
        EXPECT_EQ(outcome->error(), c.error);
    }
}

TEST(CommandBridge, extra_members_are_ignored) {
    TaskRunner runner;
    CommandBridge bridge(test_context(), hub_commands(), runner);
    // The body ran: it reached its own https check.
    auto outcome = call(bridge, "open_url", R"({"url":"ftp://x","extra":[1,2]})");
    ASSERT_TRUE(outcome);
    // This text comes from the command's body, so the surplus `extra` did not stop the arguments
    // from being accepted. The ftp address is refused there, which keeps the test from opening
    // anything.
    EXPECT_EQ(outcome->error(), "Only https URLs are permitted.");
    auto info = call(bridge, "paths_info", R"({"unused":true})");
    ASSERT_TRUE(info && *info);
    EXPECT_EQ((*info)->dump(), R"({"api_base":"http://127.0.0.1:9","data_dir":"/d","vst3_dir":"/v"})");
}

TEST(CommandBridge, inline_commands_answer_before_dispatch_returns_while_a_task_is_blocked) {
    std::promise<void> release;
    // A shared future can be copied, so the lambda that holds it can be copied along with its
    // table entry.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> task_answered;
    auto task_answer = task_answered.get_future();
    std::vector<CommandSpec> table = hub_commands();
    table.push_back(
        {"block", CommandRun::Task, [released](const CommandContext&, const Json&) -> CommandOutcome {
             released.wait();
             return Json("done");
         }});
    TaskRunner runner;
    CommandBridge bridge(test_context(), table, runner);
    ASSERT_TRUE(bridge.dispatch("block", Json::object(), [&](CommandOutcome) { task_answered.set_value(); }));

    // A plain bool is enough here: an inline command's callback runs on this thread before
    // `dispatch` returns. Were the command moved to a task, the check below could read it too
    // early.
    bool inline_answered = false;
    ASSERT_TRUE(bridge.dispatch("paths_info", Json::object(),
                                [&](CommandOutcome outcome) { inline_answered = outcome.has_value(); }));
    EXPECT_TRUE(inline_answered); // answered synchronously, inside dispatch
    // Another task is not held up by the blocked one either.
    auto other = call(bridge, "install_plugin", R"({"plugin":1})");
    EXPECT_TRUE(other && !*other);
    // A wait of zero only polls. The timeout shows that `block` was still waiting while the other
    // two commands were answered.
    EXPECT_EQ(task_answer.wait_for(0s), std::future_status::timeout);
    release.set_value();
    // The wait ends as soon as the answer arrives; 30 seconds is only the limit after which the
    // check fails.
    EXPECT_EQ(task_answer.wait_for(30s), std::future_status::ready);
}

TEST(CommandBridge, tasks_of_the_same_command_overlap_and_answer_independently) {
    // Each task waits for the other to start, which only ends if both run at once. A mutex and a
    // condition variable, not std::latch: the MinGW runtime's latch can miss its wake-up.
    std::mutex mutex;
    std::condition_variable arrived;
    int running = 0;
    std::vector<CommandSpec> table = {
        {"echo", CommandRun::Task, [&](const CommandContext&, const Json& args) {
             // `wait` lets go of the mutex while it sleeps, which is what allows the second task
             // in. That task raises `running` to 2, wakes the first and passes its own wait at
             // once. Run one after the other, the first would stay at 1.
             std::unique_lock guard(mutex);
             ++running;
             arrived.notify_all();
             arrived.wait(guard, [&] { return running == 2; });
             return CommandOutcome(args.at("n"));
         }}};
    TaskRunner runner;
    CommandBridge bridge(test_context(), table, runner);
    std::promise<CommandOutcome> first, second;
    // The different `n` values show that each answer reaches its own callback: swapped answers
    // would fail the last two checks.
    bridge.dispatch("echo", Json{{"n", 1}}, [&](CommandOutcome o) { first.set_value(std::move(o)); });
    bridge.dispatch("echo", Json{{"n", 2}}, [&](CommandOutcome o) { second.set_value(std::move(o)); });
    // Taking the futures after the dispatches loses nothing, since a promise keeps a value that
    // was set earlier.
    auto a = first.get_future(), b = second.get_future();
    ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(b.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(a.get().value(), 1);
    EXPECT_EQ(b.get().value(), 2);
}

// For a std::exception the answer is its `what()` unchanged, with no command name added, unlike
// the fixed text given for other thrown types.
TEST(CommandBridge, a_body_that_throws_answers_with_its_text) {
    std::vector<CommandSpec> table = {
        {"boom", CommandRun::Inline,
         [](const CommandContext&, const Json&) -> CommandOutcome { throw std::runtime_error("broke"); }}};
    TaskRunner runner;
    CommandBridge bridge(test_context(), table, runner);
    auto outcome = call(bridge, "boom", "{}");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->error(), "broke");
}

} // namespace
} // namespace varn
