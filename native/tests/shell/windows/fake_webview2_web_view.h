#pragma once

// The fake runtime's web view: it loads pages through the shell's resource handler and raises
// the events the scenario asks for.

#include "fake_webview2.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace fake_webview2 {

/// The handlers added for one event, in the order they were added.
template <class Handler> class HandlerList {
  public:
    void add(Handler* handler, EventRegistrationToken* token) {
        m_handlers.emplace(++m_last, ComPtr<Handler>::share(handler));
        token->value = m_last;
    }
    void remove(EventRegistrationToken token) { m_handlers.erase(token.value); }
    void clear() { m_handlers.clear(); }
    /// Calls each handler with `sender` and `args`; a handler that adds or removes one while it
    /// runs changes the next firing, not this one.
    template <class Sender, class Args> void fire(Sender* sender, Args* args, const char* event) {
        std::vector<ComPtr<Handler>> now;
        for (const auto& [token, handler] : m_handlers) {
            now.push_back(handler);
        }
        for (const auto& handler : now) {
            const HRESULT result = handler->Invoke(sender, args);
            if (FAILED(result)) {
                record({{"event", "handler_failed"}, {"of", event}, {"result", static_cast<long>(result)}});
            }
        }
    }
    std::size_t size() const { return m_handlers.size(); }

  private:
    std::map<std::int64_t, ComPtr<Handler>> m_handlers;
    std::int64_t m_last = 0;
};

/// The web view of the one controller: it loads pages through the shell's resource handler and
/// tells the shell what the page and the browser do.
class WebView final : public Object<ICoreWebView2> {
  public:
    WebView();
    ~WebView() override;

    // What the browser and the page do, called by the scenario.
    /// Whether the shell cancelled a navigation to `uri`.
    bool navigation_starting(const std::wstring& uri);
    /// What the shell made of a request for a new window on `uri`.
    Json new_window_requested(const std::wstring& uri);
    void web_message(const std::wstring& source, const std::wstring& text);
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    /// Drops the shell's handlers: the controller was closed.
    void close();

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_SourceChanged(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, Unused) override;
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, Unused) override;
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* can) override;
    HRESULT STDMETHODCALLTYPE GoBack() override;
    HRESULT STDMETHODCALLTYPE GoForward() override;
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, Unused*) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override;
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override;
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(Unused, EventRegistrationToken*) override;
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* contains) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

  private:
    struct Load;
    void load(const std::wstring& uri);
    void fetch_next(const std::shared_ptr<Load>& load);
    void take_response(const std::shared_ptr<Load>& load, const std::wstring& uri,
                       ComPtr<ICoreWebView2WebResourceResponse> response);
    bool filtered(const std::wstring& uri) const;
    /// Refuses a call once the controller is closed, as the runtime does, and records it.
    bool closed(const char* method);
    HRESULT unexpected(const char* method);

    ComPtr<ICoreWebView2Settings3> m_settings;
    std::wstring m_source;
    std::vector<std::wstring> m_filters;
    int m_loads = 0;
    int m_scripts_added = 0;
    bool m_closed = false;
    HandlerList<ICoreWebView2NavigationStartingEventHandler> m_navigation_starting;
    HandlerList<ICoreWebView2NewWindowRequestedEventHandler> m_new_window_requested;
    HandlerList<ICoreWebView2WebResourceRequestedEventHandler> m_web_resource_requested;
    HandlerList<ICoreWebView2WebMessageReceivedEventHandler> m_web_message_received;
    HandlerList<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
};

} // namespace fake_webview2
