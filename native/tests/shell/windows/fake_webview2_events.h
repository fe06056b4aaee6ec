#pragma once

// What the fake runtime's events carry to the shell and what the shell answers in them; the
// response the environment makes; the settings.

#include "fake_webview2.h"

#include <optional>

namespace fake_webview2 {

/// The settings of the web view; every value put is recorded.
ComPtr<ICoreWebView2Settings3> make_settings();

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
  public:
    explicit NavigationStartingArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    bool cancelled() const { return m_cancel; }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override;
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(Unused* headers) override;
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;

  private:
    std::wstring m_uri;
    BOOL m_cancel = FALSE;
};

class NewWindowRequestedArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    explicit NewWindowRequestedArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    bool handled() const { return m_handled; }
    bool new_window_given() const { return static_cast<bool>(m_new_window); }

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) override;
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) override;
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;

  private:
    std::wstring m_uri;
    ComPtr<ICoreWebView2> m_new_window;
    BOOL m_handled = FALSE;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
  public:
    explicit Request(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_string(m_uri, uri); }

  private:
    std::wstring m_uri;
};

class WebResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    explicit WebResourceRequestedArgs(std::wstring uri) : m_request(make<Request>(std::move(uri))) {}
    ComPtr<ICoreWebView2WebResourceResponse> response() const { return m_response; }

    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;

  private:
    ComPtr<Request> m_request;
    ComPtr<ICoreWebView2WebResourceResponse> m_response;
};

class WebMessageReceivedArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    WebMessageReceivedArgs(std::wstring source, std::wstring text)
        : m_source(std::move(source)), m_text(std::move(text)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return give_string(m_source, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        return give_string(m_text, text);
    }

  private:
    std::wstring m_source;
    std::wstring m_text;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
  public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

/// A response made by the environment: what the shell gave, its body read only when the page
/// takes it, after the handler has returned, as the runtime reads it.
class Response final : public Object<ICoreWebView2WebResourceResponse> {
  public:
    /// Asked of QueryInterface, it gives the Response itself: a response must be this runtime's own.
    static constexpr IID own_iid = {
        0x6d1e3a52, 0x8f0b, 0x4c1e, {0x9a, 0x57, 0x21, 0x0c, 0x6b, 0x4e, 0x33, 0x90}};

    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : m_content(ComPtr<IStream>::share(content)), m_status(status), m_reason(std::move(reason)),
          m_headers(std::move(headers)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    /// The body, read from the stream's current place to its end; nothing when it cannot be read.
    std::optional<std::string> read_content();
    int status() const { return m_status; }
    const std::wstring& reason() const { return m_reason; }
    const std::wstring& headers() const { return m_headers; }

  private:
    ComPtr<IStream> m_content;
    int m_status;
    std::wstring m_reason;
    std::wstring m_headers;
};

} // namespace fake_webview2
