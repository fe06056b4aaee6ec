#include "app/page_protocol.h"

#include "base/strict_json.h"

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

PageProtocol::PageProtocol(CommandBridge& bridge, std::shared_ptr<PageHost> host)
    : m_bridge(bridge), m_host(std::move(host)) {}

void PageProtocol::receive(std::string_view message) {
    auto decoded = parse_strict_json(message);
    if (!decoded || !decoded->is_object()) {
        return;
    }
    const auto id_it = decoded->find("id");
    const auto command_it = decoded->find("command");
    if (id_it == decoded->end() || !id_it->is_number_integer() || command_it == decoded->end() ||
        !command_it->is_string()) {
        return;
    }
    const long long id = id_it->get<long long>();
    const std::string command = command_it->get<std::string>();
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
