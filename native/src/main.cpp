// Process entry of the GUI: the window with the page, and the command bridge behind it.

#include "app/command_bridge.h"
#include "app/hub_commands.h"
#include "app/production_context.h"
#include "base/identity.h"
#include "platform/environment.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

// The shipped program takes no command-line arguments; a build made for tests accepts the
// WebDriver's "--automation".
int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    varn::WindowConfig window;
    // Off by default (the page draws faster without); on where a packager or user finds that the
    // GPU helps.
    window.hardware_acceleration = varn::environment_variable("VARN_HUB_HARDWARE_ACCELERATION") == "1";
#if VARN_TEST_AUTOMATION
    for (int i = 1; i < argc; ++i) {
        window.automation = window.automation || std::string_view(argv[i]) == "--automation";
    }
    // Without compositing, WebKit's WebDriver (2.50) never answers a screenshot of a page that has
    // just loaded and sits idle, so driven runs draw as WebKit does by default.
    window.hardware_acceleration = window.hardware_acceleration || window.automation;
#endif
    varn::TaskRunner runner;
    varn::CommandBridge bridge(varn::production_context, varn::hub_commands(), runner);
    const auto ran = varn::run_shell(window, bridge);
    if (!ran) {
        std::fprintf(stderr, "error while running %s: %s\n",
                     std::string(varn::identity::message_name).c_str(), ran.error().c_str());
        return 1;
    }
    // Command tasks still running (a download, say) are abandoned, not waited for.
    std::fflush(nullptr);
    std::_Exit(0);
}
