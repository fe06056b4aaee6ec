#include "app/page_protocol.h"

#include "base/strict_json.h"

#include <cstdio>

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
  Object.defineProperty(window, 'hubShell', {
    value: Object.freeze({ invoke, __settle: settle }),
    enumerable: true, configurable: false, writable: false,
  });
})();
)JS";
}

std::string settle_script(long long id, const CommandOutcome& outcome) {
    const std::string value = outcome ? dump_ascii(*outcome) : dump_ascii(Json(outcome.error()));
    return "window.hubShell.__settle(" + std::to_string(id) + ", " + (outcome ? "true" : "false") + ", " +
           value + ");";
}

namespace {

constexpr const char* lone_surrogate_reason =
    "it holds half of a UTF-16 surrogate pair, which is not text (a character was cut in two)";

bool is_surrogate_escape(std::string_view hex) {
    if (hex.size() < 4 || (hex[0] != 'd' && hex[0] != 'D')) {
        return false;
    }
    const char second = static_cast<char>(hex[1] | 0x20);
    return (second >= '8' && second <= '9') || (second >= 'a' && second <= 'f');
}

// The page's JSON.stringify writes a lone surrogate (a half character typed into a field) as a
// \uD8xx escape, which the strict decoder refuses. To learn which call to answer, the envelope is
// read again with every surrogate escape made U+FFFD; the call itself is still refused.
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

} // namespace

PageProtocol::PageProtocol(CommandBridge& bridge, std::shared_ptr<PageHost> host)
    : m_bridge(bridge), m_host(std::move(host)) {}

void PageProtocol::receive(std::string_view message) {
    auto decoded = parse_strict_json(message);
    // Only that the message held a lone surrogate is said, never the decoder's excerpt of the
    // text: the arguments may hold a password.
    bool lone_surrogate = false;
    if (!decoded) {
        decoded = parse_strict_json(with_surrogate_escapes_replaced(message));
        lone_surrogate = decoded.has_value();
    }
    if (!decoded || !decoded->is_object()) {
        // Nothing says which call this was, so no promise can be settled; say so where a
        // developer looks.
        std::fprintf(stderr, "A message from the page is not a JSON object and was dropped\n");
        return;
    }
    const auto id_it = decoded->find("id");
    const auto command_it = decoded->find("command");
    if (id_it == decoded->end() || !id_it->is_number_integer() || command_it == decoded->end() ||
        !command_it->is_string()) {
        std::fprintf(stderr,
                     "A message from the page names no call (an integer id and a command) and was dropped\n");
        return;
    }
    const long long id = id_it->get<long long>();
    const std::string command = command_it->get<std::string>();
    if (lone_surrogate) {
        m_host->run_script(
            settle_script(id, std::unexpected(invalid_args_text(command, "message", lone_surrogate_reason))));
        return;
    }
    Json args = decoded->contains("args") ? (*decoded)["args"] : Json::object();
    // The responder holds the host, so an answer that arrives late still has somewhere to go.
    const bool handled =
        m_bridge.dispatch(command, std::move(args), [host = m_host, id](CommandOutcome outcome) {
            // Called on the UI thread for inline commands and on a task's thread otherwise; either
            // way the page is touched only from the UI thread.
            host->post_to_ui([host, script = settle_script(id, outcome)] { host->run_script(script); });
        });
    if (!handled) {
        m_host->run_script(settle_script(id, std::unexpected(unknown_command_text(command))));
    }
}

} // namespace varn
