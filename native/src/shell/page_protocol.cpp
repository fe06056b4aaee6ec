#include "shell/page_protocol.h"

#include "base/strict_json.h"
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

namespace varn {

std::string page_script(std::string_view message_port) {
    return R"JS((() => {
  const post = (message) => )JS" +
           std::string(message_port) + R"JS(.postMessage(message);
  const pending = new Map();
  let nextId = 0;
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, { resolve, reject });
    try {
      post(JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args }));
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  };
  const listeners = new Map();
  const listen = (name, handler) => {
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(key).add(entry);
    return () => { listeners.get(key).delete(entry); };
  };
  const emit = (name, payload) => {
    for (const entry of [...(listeners.get(name) || [])]) {
      try {
        entry(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, 'hubShell', {
    value: Object.freeze({ invoke, listen, __settle: settle, __emit: emit }),
    enumerable: true, configurable: false, writable: false,
  });
})();
)JS";
}

std::string event_script(std::string_view name, const Json& payload) {
    return "window.hubShell.__emit(" + dump_ascii(Json(std::string(name))) + ", " + dump_ascii(payload) +
           ");";
}

std::string settle_script(long long id, const CommandOutcome& outcome) {
    const std::string value = outcome ? dump_ascii(*outcome) : dump_ascii(Json(outcome.error()));
    return "window.hubShell.__settle(" + std::to_string(id) + ", " + (outcome ? "true" : "false") + ", " +
           value + ");";
}

namespace {

// Why a call is refused when the strict decoder refused its message. The reasons quote nothing of
// the text: the arguments may hold a password.
constexpr const char* lone_surrogate_reason =
    "it holds half of a UTF-16 surrogate pair, which is not text (a character was cut in two)";
constexpr const char* not_utf8_reason = "it holds bytes that are not UTF-8, which is not text";
constexpr const char* repeated_member_reason = "it gives a member twice in one object";
constexpr const char* too_deep_reason = "it nests arrays and objects deeper than 128 levels";
constexpr const char* not_json_reason = "it is not one JSON document";

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_surrogate_escape(std::string_view hex) {
    if (hex.size() < 4 || !std::all_of(hex.begin(), hex.begin() + 4, is_hex_digit) ||
        (hex[0] != 'd' && hex[0] != 'D')) {
        return false;
    }
    const char second = static_cast<char>(hex[1] | 0x20);
    return (second >= '8' && second <= '9') || (second >= 'a' && second <= 'f');
}

// The page's JSON.stringify writes a lone surrogate (a half character typed into a field) as a
// \uD8xx escape, which the strict decoder refuses. To learn which call to answer, the envelope is
// read again with every surrogate escape made U+FFFD.
std::string with_surrogate_escapes_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == 'u' && is_surrogate_escape(text.substr(i + 2, 4))) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out += text.substr(i, 2); // any other escape, kept whole
            ++i;
        }
    }
    return out;
}

struct CallName {
    long long id;
    std::string command;
};

// The call an object names: its integer "id", which the page counts up from 1 (so one past the
// range of a long long names none), and its "command" text.
std::optional<CallName> call_named_by(const Json& message) {
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto id = message.find("id");
    const auto command = message.find("command");
    if (id == message.end() || !id->is_number_integer() || command == message.end() ||
        !command->is_string() ||
        (id->is_number_unsigned() && id->get<std::uint64_t>() > std::numeric_limits<long long>::max())) {
        return std::nullopt;
    }
    return CallName{id->get<long long>(), command->get<std::string>()};
}

// The call named by a message the strict decoder refused. Only JSON's grammar must hold: the text
// is made UTF-8 and its surrogate escapes U+FFFD, and nothing is kept but the top-level "id" and
// "command", each of which must be given once, so members given twice further in and any depth
// of nesting do not matter.
std::optional<CallName> call_named_by_text(std::string_view message) {
    if (message.find('\0') != std::string_view::npos) {
        return std::nullopt; // nlohmann would stop reading there
    }
    int ids = 0;
    int commands = 0;
    const auto keep_call_members = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth != 1) {
            return depth == 0;
        }
        if (event != Json::parse_event_t::key) {
            return event == Json::parse_event_t::value;
        }
        const auto& name = parsed.get_ref<const std::string&>();
        ids += name == "id" ? 1 : 0;
        commands += name == "command" ? 1 : 0;
        return name == "id" || name == "command";
    };
    const Json kept = Json::parse(with_surrogate_escapes_replaced(utf8_lossy(message)), keep_call_members,
                                  /*allow_exceptions=*/false);
    if (kept.is_discarded() || ids != 1 || commands != 1) {
        return std::nullopt;
    }
    return call_named_by(kept);
}

// Which of the strict decoder's rules a message broke first, as far as the page can act on it.
const char* refusal_reason(std::string_view message) {
    if (!is_valid_utf8(message)) {
        return not_utf8_reason;
    }
    const auto decoded = parse_strict_json(with_surrogate_escapes_replaced(message));
    if (decoded) {
        return lone_surrogate_reason;
    }
    switch (decoded.error().rule) {
    case JsonRule::RepeatedMember:
        return repeated_member_reason;
    case JsonRule::TooDeep:
        return too_deep_reason;
    case JsonRule::Syntax:
        break;
    }
    return not_json_reason;
}

} // namespace

PageProtocol::PageProtocol(CommandBridge& bridge, std::shared_ptr<PageHost> host)
    : m_bridge(bridge), m_host(std::move(host)) {
    // Events may be sent from a task's thread; the page is touched only from the UI thread.
    m_bridge.set_event_sink([host = m_host](std::string_view name, const Json& payload) {
        host->post_to_ui([host, script = event_script(name, payload)] { host->run_script(script); });
    });
}

void PageProtocol::receive(std::string_view message) {
    const auto decoded = parse_strict_json(message);
    const auto call = decoded ? call_named_by(*decoded) : call_named_by_text(message);
    if (!call) {
        // Nothing says which call this was, so no promise can be settled; say so where a
        // developer looks.
        std::fprintf(stderr,
                     "A message from the page names no call (an integer id and a command) and was dropped\n");
        return;
    }
    if (!decoded) {
        // Every call is answered, a refused one too; otherwise the page would wait for it forever.
        m_host->run_script(settle_script(
            call->id, std::unexpected(invalid_args_text(call->command, "message", refusal_reason(message)))));
        return;
    }
    Json args = decoded->contains("args") ? decoded->at("args") : Json::object();
    // The responder holds the host, so an answer that arrives late still has somewhere to go.
    const bool handled = m_bridge.dispatch(
        call->command, std::move(args), [host = m_host, id = call->id](CommandOutcome outcome) {
            // Called on the UI thread for inline commands and on a task's thread otherwise; either
            // way the page is touched only from the UI thread.
            host->post_to_ui([host, script = settle_script(id, outcome)] { host->run_script(script); });
        });
    if (!handled) {
        m_host->run_script(settle_script(call->id, std::unexpected(unknown_command_text(call->command))));
    }
}

} // namespace varn
