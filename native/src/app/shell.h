#pragma once

#include "app/command_bridge.h"

#include <expected>
#include <string>
#include <string_view>

namespace varn {

/// The one application window.
struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "VARN Hub";
    int width = 900;
    int height = 660;
    int min_width = 760;
    int min_height = 560;
    /// Lets WebKit's WebDriver drive the web view; honoured only by builds made for tests.
    bool automation = false;
};

/// Creates the window with its web view on the embedded page, routes the page's command calls to
/// `bridge`, and runs the event loop until the window is closed. The error is the shell's
/// description of why it could not start.
[[nodiscard]] std::expected<void, std::string> run_shell(const WindowConfig& window, CommandBridge& bridge);

/// The script placed in the page at document start: the global `window.hubShell` whose
/// `invoke(command, args)` returns a Promise of the command's answer. It posts to the native
/// message handler named by `handler_name` and is settled through `window.hubShell.__settle`.
std::string shell_script(std::string_view handler_name);

} // namespace varn
