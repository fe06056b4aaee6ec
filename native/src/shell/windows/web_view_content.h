#pragma once

// The window's content: one WebView2 controller on the embedded page. It serves the page from an
// application-local https origin that never reaches the network, refuses every other navigation
// and every new window, carries the page's messages to the page protocol, and recovers from a
// crashed page once.

#include "shell/page_protocol.h"
#include "shell/windows/com_ptr.h"
#include "shell/windows/main_window.h"
#include "shell/windows/page_host_windows.h"
#include "shell/windows/webview2.h"
#include "shell/windows/webview2_runtime.h"

#include <functional>
#include <memory>

namespace varn {

/// The origin the page is served from. The .invalid name never resolves, so nothing of it can come
/// from the network even if a request slipped past the handler.
inline constexpr const wchar_t* page_origin = L"https://varn-hub.invalid/";

class WebViewContent {
  public:
    /// `failed` hears of a failure after which the window cannot show the page; it is called on the
    /// UI thread, at most once.
    WebViewContent(const WindowConfig& config, MainWindow& window, std::shared_ptr<WindowsPageHost> host,
                   PageProtocol& protocol, std::function<void(RuntimeFailure)> failed);
    WebViewContent(const WebViewContent&) = delete;
    WebViewContent& operator=(const WebViewContent&) = delete;

    /// Creates the web view in the window from a ready environment, then loads the page.
    void attach(ICoreWebView2Environment* environment);

  private:
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    bool configure_settings();
    void add_event_handlers();
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void fail(RuntimeFailure failure);
    void release();

    const WindowConfig& m_config;
    MainWindow& m_window;
    std::shared_ptr<WindowsPageHost> m_host;
    PageProtocol& m_protocol;
    std::function<void(RuntimeFailure)> m_failed;
    ComPtr<ICoreWebView2Environment> m_environment;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2> m_web_view;
    bool m_reloaded_after_crash = false;
};

} // namespace varn
