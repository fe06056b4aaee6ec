#include "fake_webview2_events.h"

#include <map>
#include <string>

namespace fake_webview2 {

namespace {

// Writes an out parameter the way the runtime does: E_POINTER for a null one.
template <class Value> HRESULT give(Value value, Value* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

template <class Interface> HRESULT give_object(const ComPtr<Interface>& object, Interface** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = object.get();
    if (*out != nullptr) {
        (*out)->AddRef();
    }
    return S_OK;
}

class Settings final : public Object<ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
  public:
#define VARN_FAKE_SETTING(Name)                                                                              \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                                             \
        return give(value_of(#Name), value);                                                                 \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                              \
        return put(#Name, value);                                                                            \
    }
    VARN_FAKE_SETTING(IsScriptEnabled)
    VARN_FAKE_SETTING(IsWebMessageEnabled)
    VARN_FAKE_SETTING(AreDefaultScriptDialogsEnabled)
    VARN_FAKE_SETTING(IsStatusBarEnabled)
    VARN_FAKE_SETTING(AreDevToolsEnabled)
    VARN_FAKE_SETTING(AreDefaultContextMenusEnabled)
    VARN_FAKE_SETTING(AreHostObjectsAllowed)
    VARN_FAKE_SETTING(IsZoomControlEnabled)
    VARN_FAKE_SETTING(IsBuiltInErrorPageEnabled)
    VARN_FAKE_SETTING(AreBrowserAcceleratorKeysEnabled)
#undef VARN_FAKE_SETTING

    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* user_agent) override {
        return give_string(m_user_agent, user_agent);
    }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR user_agent) override {
        m_user_agent = user_agent != nullptr ? user_agent : L"";
        record({{"event", "setting"}, {"name", "UserAgent"}, {"value", utf8(m_user_agent)}});
        return S_OK;
    }

  private:
    // The runtime's defaults: everything on.
    BOOL value_of(const char* name) const {
        const auto found = m_values.find(name);
        return found != m_values.end() ? found->second : TRUE;
    }
    HRESULT put(const char* name, BOOL value) {
        m_values[name] = value;
        record({{"event", "setting"}, {"name", name}, {"value", value != FALSE}});
        return S_OK;
    }

    std::map<std::string, BOOL> m_values;
    std::wstring m_user_agent = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) FakeWebView2/1.0";
};

} // namespace

ComPtr<ICoreWebView2Settings3> make_settings() {
    return ComPtr<ICoreWebView2Settings3>::adopt(new Settings());
}

HRESULT NavigationStartingArgs::get_IsUserInitiated(BOOL* user_initiated) {
    return give<BOOL>(FALSE, user_initiated);
}

HRESULT NavigationStartingArgs::get_IsRedirected(BOOL* redirected) {
    return give<BOOL>(FALSE, redirected);
}

HRESULT NavigationStartingArgs::get_RequestHeaders(Unused*) {
    record({{"event", "unexpected_call"}, {"method", "NavigationStartingEventArgs.get_RequestHeaders"}});
    return E_NOTIMPL;
}

HRESULT NavigationStartingArgs::get_Cancel(BOOL* cancel) {
    return give(m_cancel, cancel);
}

HRESULT NavigationStartingArgs::put_Cancel(BOOL cancel) {
    m_cancel = cancel;
    return S_OK;
}

HRESULT NewWindowRequestedArgs::put_NewWindow(ICoreWebView2* new_window) {
    m_new_window = ComPtr<ICoreWebView2>::share(new_window);
    return S_OK;
}

HRESULT NewWindowRequestedArgs::get_NewWindow(ICoreWebView2** new_window) {
    return give_object(m_new_window, new_window);
}

HRESULT NewWindowRequestedArgs::put_Handled(BOOL handled) {
    m_handled = handled;
    return S_OK;
}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
    return give_object(ComPtr<ICoreWebView2WebResourceRequest>::share(m_request.get()), request);
}

HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
    return give_object(m_response, response);
}

HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
    m_response = ComPtr<ICoreWebView2WebResourceResponse>::share(response);
    return S_OK;
}

HRESULT WebMessageReceivedArgs::get_WebMessageAsJson(LPWSTR* json) {
    // A string message reaches script as that string; as JSON it is the string's literal.
    return give_string(wide(Json(utf8(m_text)).dump()), json);
}

HRESULT ProcessFailedArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
    return give(m_kind, kind);
}

HRESULT Response::QueryInterface(REFIID iid, void** out) {
    if (out != nullptr && IsEqualIID(iid, own_iid)) {
        AddRef();
        *out = this;
        return S_OK;
    }
    return Object::QueryInterface(iid, out);
}

std::optional<std::string> Response::read_content() {
    if (!m_content) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    for (;;) {
        ULONG read = 0;
        const HRESULT result = m_content->Read(chunk, sizeof chunk, &read);
        if (FAILED(result)) {
            return std::nullopt;
        }
        bytes.append(chunk, read);
        if (result == S_FALSE || read == 0) {
            return bytes;
        }
    }
}

} // namespace fake_webview2
