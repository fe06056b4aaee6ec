// libFuzzer target for the page's messages: the input is one message text as the page posts it,
// handed to the page protocol with a stand-in host that records the scripts it runs and a bridge
// of stand-in commands. A message that names a call (see MessageScanner) must be answered exactly
// once, with that call's id, however its text breaks the strict decoder's rules; any other message
// is answered not at all. Every answer is a settle script of ASCII with one JSON value, and a call
// the strict decoder refused runs no command.

#include "base/strict_json.h"
#include "shell/page_protocol.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace varn;

// The protocol says on standard error which messages it dropped, a line for nearly every input;
// run-fuzz.sh closes it (-close_fd_mask=2), so what broke goes to a copy made before that.
int report_fd = STDERR_FILENO;

void require(bool holds, const char* what) {
    if (!holds) {
        dprintf(report_fd, "broken: %s\n", what);
        __builtin_trap();
    }
}

// Reads JSON's grammar only, to learn which call a message names, independently of the decoders
// the protocol uses: string contents are not checked (a page's text may hold anything, and the
// protocol must still answer), nesting has no limit and members may repeat. A message names a
// call when it is an object whose top level gives "id" once, as an integer that fits 64 bits with
// sign, and "command" once, as a string. A byte-order mark before the text is skipped, as the JSON
// library skips it; a number past a double's range, which the page's JSON.stringify never writes,
// makes the text unreadable, as it does for that library.
class MessageScanner {
  public:
    explicit MessageScanner(std::string_view text) : m_text(text) {}

    std::optional<long long> call_id() {
        if (m_text.starts_with("\xEF\xBB\xBF")) {
            m_at = 3;
        }
        std::vector<char> open; // '{' or '[' for each container being read
        std::string member;     // the name of the top-level member being read
        int ids = 0;
        int commands = 0;
        std::optional<long long> id;
        bool command_is_text = false;
        for (;;) {
            skip_space();
            if (at_end()) {
                return std::nullopt;
            }
            const bool top_member = open.size() == 1 && open.front() == '{';
            const bool names_id = top_member && member == "id";
            const bool names_command = top_member && member == "command";
            ids += names_id ? 1 : 0;
            commands += names_command ? 1 : 0;
            const char c = m_text[m_at];
            if (c == '{' || c == '[') {
                ++m_at;
                id = names_id ? std::nullopt : id;
                command_is_text = !names_command && command_is_text;
                open.push_back(c);
                skip_space();
                if (!take(c == '{' ? '}' : ']')) {
                    if (c == '{' && !read_member_name(open.size() == 1 ? &member : nullptr)) {
                        return std::nullopt;
                    }
                    continue; // the container's first value
                }
                open.pop_back();
            } else {
                std::optional<long long> integer;
                const bool is_text = c == '"';
                if (is_text ? !read_string(nullptr) : !read_literal() && !read_number(integer)) {
                    return std::nullopt;
                }
                id = names_id ? integer : id;
                command_is_text = names_command ? is_text : command_is_text;
            }
            // After a value: the next one, or the ends of containers.
            for (;;) {
                skip_space();
                if (open.empty()) {
                    const bool names_call = at_end() && ids == 1 && commands == 1 && command_is_text;
                    return names_call ? id : std::nullopt;
                }
                if (take(',')) {
                    if (open.back() == '{' && !read_member_name(open.size() == 1 ? &member : nullptr)) {
                        return std::nullopt;
                    }
                    break;
                }
                if (!take(open.back() == '{' ? '}' : ']')) {
                    return std::nullopt;
                }
                open.pop_back();
            }
        }
    }

  private:
    bool at_end() const { return m_at >= m_text.size(); }

    bool take(char c) {
        if (at_end() || m_text[m_at] != c) {
            return false;
        }
        ++m_at;
        return true;
    }

    void skip_space() {
        while (!at_end() && std::string_view(" \t\r\n").find(m_text[m_at]) != std::string_view::npos) {
            ++m_at;
        }
    }

    bool read_member_name(std::string* name) {
        skip_space();
        if (at_end() || m_text[m_at] != '"' || !read_string(name)) {
            return false;
        }
        skip_space();
        return take(':');
    }

    // A string from its opening quote. `decoded` gets its ASCII characters, escaped or not; any
    // other character becomes a byte that no member name compared here holds.
    bool read_string(std::string* decoded) {
        std::string text;
        ++m_at;
        for (;;) {
            if (at_end()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(m_text[m_at++]);
            if (byte == '"') {
                break;
            }
            if (byte < 0x20) {
                return false;
            }
            if (byte != '\\') {
                text += static_cast<char>(byte);
                continue;
            }
            if (at_end()) {
                return false;
            }
            const char escape = m_text[m_at++];
            const std::string_view simple = "\"\\/bfnrt";
            const std::string_view meant = "\"\\/\b\f\n\r\t";
            if (const auto which = simple.find(escape); which != std::string_view::npos) {
                text += meant[which];
            } else if (escape == 'u' && m_text.size() - m_at >= 4) {
                unsigned code = 0;
                const auto [end, error] =
                    std::from_chars(m_text.data() + m_at, m_text.data() + m_at + 4, code, 16);
                if (error != std::errc() || end != m_text.data() + m_at + 4) {
                    return false;
                }
                m_at += 4;
                text += code < 0x80 ? static_cast<char>(code) : '\x80';
            } else {
                return false;
            }
        }
        if (decoded != nullptr) {
            *decoded = std::move(text);
        }
        return true;
    }

    bool read_literal() {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (m_text.substr(m_at).starts_with(word)) {
                m_at += word.size();
                return true;
            }
        }
        return false;
    }

    bool digits() {
        const std::size_t start = m_at;
        while (!at_end() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            ++m_at;
        }
        return m_at > start;
    }

    // A number; `integer` gets its value when it has neither fraction nor exponent and fits.
    bool read_number(std::optional<long long>& integer) {
        const std::size_t start = m_at;
        take('-');
        if (!take('0') && (at_end() || m_text[m_at] < '1' || m_text[m_at] > '9' || !digits())) {
            return false;
        }
        bool whole = true;
        if (take('.')) {
            whole = false;
            if (!digits()) {
                return false;
            }
        }
        if (take('e') || take('E')) {
            whole = false;
            if (!take('+')) {
                take('-');
            }
            if (!digits()) {
                return false;
            }
        }
        const std::string token(m_text.substr(start, m_at - start));
        if (!std::isfinite(std::strtod(token.c_str(), nullptr))) {
            return false;
        }
        long long value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (whole && error == std::errc() && end == token.data() + token.size()) {
            integer = value;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Runs what is posted to the UI thread when the target says so, and records the scripts.
class RecordingHost final : public PageHost {
  public:
    void post_to_ui(std::function<void()> task) override {
        const std::lock_guard guard(m_mutex);
        m_posted.push_back(std::move(task));
    }
    void run_script(const std::string& script) override { scripts.push_back(script); }
    void run_posted() {
        std::vector<std::function<void()>> posted;
        {
            const std::lock_guard guard(m_mutex);
            posted.swap(m_posted);
        }
        for (auto& task : posted) {
            task();
        }
    }
    std::vector<std::string> scripts;

  private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;
};

struct Answer {
    long long id = 0;
    bool ok = false;
    Json value;
};

// Reads "window.hubShell.__settle(ID, OK, VALUE);" back.
Answer read_answer(std::string_view script) {
    constexpr std::string_view head = "window.hubShell.__settle(";
    require(script.starts_with(head) && script.ends_with(");"), "an answer is one settle call");
    require(std::ranges::all_of(script, [](char c) { return static_cast<unsigned char>(c) < 0x80; }),
            "an answer is ASCII");
    script = script.substr(head.size(), script.size() - head.size() - 2);
    Answer answer;
    const auto [end, error] = std::from_chars(script.data(), script.data() + script.size(), answer.id);
    require(error == std::errc(), "an answer names a call id");
    script.remove_prefix(end - script.data());
    answer.ok = script.starts_with(", true, ");
    require(answer.ok || script.starts_with(", false, "), "an answer says whether the call succeeded");
    auto value = parse_strict_json(script.substr(answer.ok ? 8 : 9));
    require(value.has_value(), "an answer's value is one JSON document");
    answer.value = std::move(*value);
    require(answer.ok || (answer.value.is_string() && !answer.value.get_ref<const std::string&>().empty()),
            "a failed call is answered with a text");
    return answer;
}

int commands_run = 0;

std::vector<CommandSpec> stand_in_commands() {
    const auto echo = [](const CommandContext&, const Json& args) {
        ++commands_run;
        return CommandOutcome(args);
    };
    return {
        {"echo", CommandRun::Inline, echo},
        {"echo_later", CommandRun::Task, echo},
        {"refuse", CommandRun::Inline,
         [](const CommandContext&, const Json& args) {
             ++commands_run;
             return CommandOutcome(std::unexpected(dump_compact(args)));
         }},
        {"throw", CommandRun::Inline,
         [](const CommandContext&, const Json&) -> CommandOutcome {
             ++commands_run;
             throw std::runtime_error("thrown");
         }},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Called before libFuzzer reads its options and closes standard error.
    const int copy = dup(STDERR_FILENO);
    report_fd = copy >= 0 ? copy : STDERR_FILENO;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TaskRunner runner;
    static CommandBridge bridge(
        [] {
            return CommandContext{nullptr, {}, {"b", "/d", "/v"}, {}};
        },
        stand_in_commands(), runner);
    static const auto host = std::make_shared<RecordingHost>();
    static PageProtocol protocol(bridge, host);

    const std::string_view message(reinterpret_cast<const char*>(data), size);
    commands_run = 0;
    host->scripts.clear();
    protocol.receive(message);
    runner.join_all();
    host->run_posted();

    const std::optional<long long> call = MessageScanner(message).call_id();
    require(host->scripts.size() == (call ? 1u : 0u),
            "a message that names a call is answered once, any other not at all");
    require(commands_run <= 1, "a message runs at most one command");
    if (!call) {
        return 0;
    }
    const Answer answer = read_answer(host->scripts.front());
    require(answer.id == *call, "the answer settles the call the message named");
    const auto decoded = parse_strict_json(message);
    if (!decoded) {
        require(!answer.ok && commands_run == 0, "a message the strict decoder refused runs nothing");
        return 0;
    }
    const std::string& command = (*decoded)["command"].get_ref<const std::string&>();
    if (answer.ok) {
        const Json args = decoded->contains("args") ? (*decoded)["args"] : Json::object();
        require(answer.value == args, "an echo answers with the call's arguments");
    } else if (command == "echo" || command == "echo_later") {
        require(false, "an echo does not fail");
    }
    return 0;
}
