// The page protocol with a stand-in host: what the page posts is dispatched, and every answer is
// settled as a script on the UI thread.

#include "shell/page_protocol.h"

#include "app/hub_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace varn {
namespace {

// Runs posted tasks only when the test says so, on the test's thread, as a UI loop would.
class RecordingHost final : public PageHost {
  public:
    void post_to_ui(std::function<void()> task) override {
        const std::lock_guard guard(m_mutex);
        m_posted.push_back(std::move(task));
        m_changed.notify_all();
    }
    void run_script(const std::string& script) override {
        EXPECT_EQ(std::this_thread::get_id(), m_ui_thread);
        m_scripts.push_back(script);
    }
    /// Waits for `count` posted tasks and runs them.
    void run_posted(std::size_t count) {
        std::unique_lock guard(m_mutex);
        ASSERT_TRUE(
            m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_posted.size() >= count; }));
        auto posted = std::move(m_posted);
        m_posted.clear();
        guard.unlock();
        for (auto& task : posted)
            task();
    }
    std::size_t posted_count() {
        const std::lock_guard guard(m_mutex);
        return m_posted.size();
    }
    std::vector<std::string> m_scripts;

  private:
    std::thread::id m_ui_thread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::function<void()>> m_posted;
};

struct PageProtocolTest : ::testing::Test {
    PageProtocolTest()
        : bridge(
              [] {
                  return CommandContext{nullptr, {}, {"b", "/d", "/v"}, {}};
              },
              table(), runner) {}

    static std::vector<CommandSpec> table() {
        auto commands = hub_commands();
        commands.push_back({"echo", CommandRun::Task,
                            [](const CommandContext&, const Json& args) { return CommandOutcome(args); }});
        commands.push_back({"emit", CommandRun::Task, [](const CommandContext& context, const Json& args) {
                                for (const Json& event : args["events"])
                                    context.events(event[0].get<std::string>(), event[1]);
                                return CommandOutcome(Json(nullptr));
                            }});
        return commands;
    }

    TaskRunner runner;
    CommandBridge bridge;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    PageProtocol protocol{bridge, host};
};

TEST_F(PageProtocolTest, answers_are_settled_on_the_ui_thread_with_ascii_json) {
    protocol.receive(R"({"id":7,"command":"echo","args":{"text":"caf\u00e9 \u2028"}})");
    host->run_posted(1);
    protocol.receive(R"({"id":8,"command":"paths_info"})");
    host->run_posted(1);
    ASSERT_EQ(host->m_scripts.size(), 2u);
    EXPECT_EQ(host->m_scripts[0], R"(window.hubShell.__settle(7, true, {"text":"caf\u00e9 \u2028"});)");
    EXPECT_EQ(host->m_scripts[1],
              R"(window.hubShell.__settle(8, true, {"api_base":"b","data_dir":"/d","vst3_dir":"/v"});)");
}

TEST_F(PageProtocolTest, failures_and_unknown_commands_reject_with_their_text) {
    protocol.receive(R"({"id":1,"command":"open_url","args":{"url":"http://x"}})");
    host->run_posted(1);
    protocol.receive(R"({"id":2,"command":"nope","args":{}})");
    ASSERT_EQ(host->m_scripts.size(), 2u);
    EXPECT_EQ(host->m_scripts[0], R"(window.hubShell.__settle(1, false, "Only https URLs are permitted.");)");
    EXPECT_EQ(host->m_scripts[1], R"(window.hubShell.__settle(2, false, "Unknown command `nope`.");)");
}

TEST_F(PageProtocolTest, messages_without_an_integer_id_and_a_command_name_are_not_dispatched) {
    for (const char* message :
         {R"(not json)", R"([1])", R"({"command":"paths_info"})", R"({"id":"1","command":"paths_info"})",
          R"({"id":1.5,"command":"paths_info"})", R"({"id":1,"command":3})",
          R"({"id":1,"id":2,"command":"paths_info"})", R"({"id":1,"command":"paths_info","command":"echo"})",
          // No page counts this far; read as a signed number it would settle call -1.
          R"({"id":18446744073709551615,"command":"paths_info"})",
          // Not an escape at all, let alone half of a surrogate pair.
          R"({"id":1,"command":"paths_info","args":{"a":"\ud8zz"}})"}) {
        protocol.receive(message);
    }
    EXPECT_TRUE(host->m_scripts.empty());
}

TEST_F(PageProtocolTest, a_call_whose_text_cannot_be_decoded_is_still_answered) {
    // A lone surrogate typed into a field reaches us as a \uD8xx escape, which is no text.
    protocol.receive(R"({"id":4,"command":"sign_in","args":{"email":"a\ud800b","password":"p"}})");
    protocol.receive(R"({"id":5,"command":"echo","args":{"text":"\\udc00 is not an escape","x":"\udfff"}})");
    ASSERT_EQ(host->m_scripts.size(), 2u);
    EXPECT_EQ(
        host->m_scripts[0],
        "window.hubShell.__settle(4, false, \"invalid args `message` for command `sign_in`: it holds half "
        "of a UTF-16 surrogate pair, which is not text (a character was cut in two)\");");
    EXPECT_TRUE(
        host->m_scripts[1].starts_with("window.hubShell.__settle(5, false, \"invalid args `message` for "
                                       "command `echo`: "))
        << host->m_scripts[1];
    EXPECT_EQ(host->posted_count(), 0u); // nothing was dispatched
}

TEST_F(PageProtocolTest, a_call_whose_text_breaks_any_rule_of_the_strict_decoder_is_answered_once) {
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::pair<std::string, std::string> cases[] = {
        {R"({"id":11,"command":"echo","args":{"a":1,"a":2}})", "it gives a member twice in one object"},
        {R"({"id":12,"command":"echo","args":)" + deep + "}",
         "it nests arrays and objects deeper than 128 levels"},
        {"{\"id\":13,\"command\":\"echo\",\"args\":{\"text\":\"caf\xE9\"}}",
         "it holds bytes that are not UTF-8, which is not text"},
        {"\xEF\xBB\xBF{\"id\":14,\"command\":\"echo\"}", "it is not one JSON document"},
    };
    for (const auto& [message, reason] : cases) {
        protocol.receive(message);
    }
    ASSERT_EQ(host->m_scripts.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(host->m_scripts[i],
                  "window.hubShell.__settle(" + std::to_string(11 + i) +
                      ", false, \"invalid args `message` for command `echo`: " + cases[i].second + "\");");
    }
    EXPECT_EQ(host->posted_count(), 0u); // nothing was dispatched
}

TEST_F(PageProtocolTest, events_reach_the_page_in_order_before_the_answer_of_the_call_that_sent_them) {
    protocol.receive(
        R"({"id":3,"command":"emit","args":{"events":[["install_progress",{"done":1,"total":null}],["x","é"]]}})");
    host->run_posted(3);
    EXPECT_EQ(host->m_scripts, (std::vector<std::string>{
                                   R"(window.hubShell.__emit("install_progress", {"done":1,"total":null});)",
                                   "window.hubShell.__emit(\"x\", \"\\u00e9\");", // ASCII only
                                   R"(window.hubShell.__settle(3, true, null);)",
                               }));
}

TEST(PageScript, posts_through_the_shells_message_port) {
    const std::string script = page_script("window.chrome.webview");
    EXPECT_NE(script.find("window.chrome.webview.postMessage(message)"), std::string::npos);
    EXPECT_NE(script.find("__settle"), std::string::npos);
    EXPECT_NE(script.find("listen"), std::string::npos);
    EXPECT_NE(script.find("__emit"), std::string::npos);
}

} // namespace
} // namespace varn
