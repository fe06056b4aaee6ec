#include "app/shell.h"

namespace varn {

std::string shell_script(std::string_view handler_name) {
    const std::string handler = "window.webkit.messageHandlers." + std::string(handler_name);
    return R"JS((() => {
  const post = (message) => )JS" +
           handler + R"JS(.postMessage(message);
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

} // namespace varn
