#pragma once

// The WebView2 side of the page protocol: tasks reach the UI thread as messages to the window, and
// scripts run through ExecuteScript, in the order they were posted.

#include "shell/page_protocol.h"
#include "shell/windows/com_ptr.h"
#include "shell/windows/webview2.h"

#include <windows.h>

namespace varn {

class WindowsPageHost final : public PageHost {
  public:
    explicit WindowsPageHost(HWND window) : m_window(window) {}

    void post_to_ui(std::function<void()> task) override;
    void run_script(const std::string& script) override;

    /// The web view that scripts run in; empty once it is gone, so late answers are dropped.
    /// UI thread only.
    void set_web_view(ComPtr<ICoreWebView2> web_view) { m_web_view = std::move(web_view); }

  private:
    const HWND m_window;
    ComPtr<ICoreWebView2> m_web_view;
};

} // namespace varn
