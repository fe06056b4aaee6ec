#pragma once

#include "app/command_bridge.h"
#include "base/identity.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace varn {

/// The one application window.
struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = identity::product_name;
    int width = 900;
    int height = 660;
    int min_width = 760;
    int min_height = 560;
    /// The page's background colour (0xRRGGBB, its `--bg`): the window and the web view paint it
    /// from the first frame, so nothing light shows before the page has drawn.
    std::uint32_t background = 0x0e0f12;
    /// Whether the web view composites on the GPU. The page is a simple document that draws
    /// faster without, above all where there is no GPU; a packager can turn it on (see main.cpp).
    bool hardware_acceleration = false;
    /// Lets WebKit's WebDriver drive the web view; honoured only by builds made for tests.
    bool automation = false;
};

/// Creates the window with its web view on the embedded page, routes the page's command calls to
/// `bridge`, and runs the event loop until the window is closed. The error is the shell's
/// description of why it could not start.
[[nodiscard]] std::expected<void, std::string> run_shell(const WindowConfig& window, CommandBridge& bridge);

} // namespace varn
