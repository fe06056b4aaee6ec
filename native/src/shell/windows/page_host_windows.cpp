#include "shell/windows/page_host_windows.h"

#include "platform/windows/wide_text.h"
#include "shell/windows/main_window.h"

namespace varn {

void WindowsPageHost::post_to_ui(std::function<void()> task) {
    MainWindow::post(m_window, std::move(task));
}

void WindowsPageHost::run_script(const std::string& script) {
    if (m_web_view) {
        // No completion handler: the page's answer travels by its own messages, and the runtime
        // runs scripts in the order they were given.
        m_web_view->ExecuteScript(utf8_to_wide(script).c_str(), nullptr);
    }
}

} // namespace varn
