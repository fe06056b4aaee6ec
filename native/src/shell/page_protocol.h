#pragma once

#include "app/command_bridge.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varn {

// How the page talks to the native side, the same in every shell: the page script's
// `window.hubShell.invoke(command, args)` posts `{id, command, args}` as JSON text; the answer
// comes back as a script that settles the call's promise with `window.hubShell.__settle`. Events
// of the app reach the handlers that `window.hubShell.listen(name, handler)` registered, in the
// order they were sent, through `window.hubShell.__emit`.

/// What a shell supplies to the protocol: the hop to its UI thread and running a script there.
class PageHost {
  public:
    virtual ~PageHost() = default;
    /// Queues `task` to run on the UI thread; may be called from any thread.
    virtual void post_to_ui(std::function<void()> task) = 0;
    /// Runs `script` in the page; called on the UI thread only.
    virtual void run_script(const std::string& script) = 0;
};

/// The script placed in the page at document start: the global `window.hubShell` whose
/// `invoke(command, args)` returns a Promise of the command's answer. It posts each call's JSON
/// text with `PORT.postMessage(text)`, where `message_port` is the script expression of the
/// shell's message port.
std::string page_script(std::string_view message_port);

/// The script that hands event `name` with `payload` to the page's listeners, as ASCII-only JSON.
std::string event_script(std::string_view name, const Json& payload);

/// The script that settles call `id` with its outcome: the value, or the error text, written as
/// ASCII-only JSON so that every string reaches the page intact.
std::string settle_script(long long id, const CommandOutcome& outcome);

/// Takes the page's messages and answers them through the host, and sends the bridge's events to
/// the page.
class PageProtocol {
  public:
    PageProtocol(CommandBridge& bridge, std::shared_ptr<PageHost> host);

    /// Handles one message text the page posted; called on the UI thread. The answer is settled
    /// on the UI thread too, whichever thread the command finishes on.
    void receive(std::string_view message);

  private:
    CommandBridge& m_bridge;
    std::shared_ptr<PageHost> m_host;
};

} // namespace varn
