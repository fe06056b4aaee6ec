// The fake runtime's entry point, its environment and its controller.

#include "fake_webview2_events.h"
#include "fake_webview2_web_view.h"

#include <windows.h>

namespace fake_webview2 {

namespace {

Json window_name(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return utf8(name);
}

Json rect_json(const RECT& rect) {
    return Json::array({rect.left, rect.top, rect.right, rect.bottom});
}

HRESULT unexpected(const char* method) {
    record({{"event", "unexpected_call"}, {"method", method}});
    return E_NOTIMPL;
}

// What the shell asked of the environment, read as the runtime reads it.
Json options_json(ICoreWebView2EnvironmentOptions* options) {
    if (options == nullptr) {
        return nullptr;
    }
    const auto text = [](auto get) {
        LPWSTR value = nullptr;
        if (FAILED(get(&value))) {
            return Json();
        }
        Json text = value != nullptr ? Json(utf8(value)) : Json();
        CoTaskMemFree(value);
        return text;
    };
    BOOL single_sign_on = FALSE;
    options->get_AllowSingleSignOnUsingOSPrimaryAccount(&single_sign_on);
    return {{"additional_browser_arguments",
             text([&](LPWSTR* out) { return options->get_AdditionalBrowserArguments(out); })},
            {"language", text([&](LPWSTR* out) { return options->get_Language(out); })},
            {"target_compatible_browser_version",
             text([&](LPWSTR* out) { return options->get_TargetCompatibleBrowserVersion(out); })},
            {"allow_single_sign_on", single_sign_on != FALSE}};
}

class Controller final : public Object<ICoreWebView2Controller2, ICoreWebView2Controller> {
  public:
    explicit Controller(HWND parent) : m_parent(parent), m_web_view(make<WebView>()) {
        scenario_has_web_view(m_web_view.get(), parent);
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        if (visible == nullptr) {
            return E_POINTER;
        }
        *visible = m_visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        m_visible = visible;
        record({{"event", "visible"}, {"value", visible != FALSE}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        if (bounds == nullptr) {
            return E_POINTER;
        }
        *bounds = m_bounds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        m_bounds = bounds;
        record({{"event", "bounds"}, {"rect", rect_json(bounds)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override {
        return unexpected("Controller.get_ZoomFactor");
    }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override {
        return unexpected("Controller.put_ZoomFactor");
    }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(Unused, EventRegistrationToken*) override {
        return unexpected("Controller.add_ZoomFactorChanged");
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
        return unexpected("Controller.remove_ZoomFactorChanged");
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override {
        return unexpected("Controller.SetBoundsAndZoomFactor");
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        record({{"event", "move_focus"}, {"reason", static_cast<int>(reason)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(Unused, EventRegistrationToken*) override {
        return unexpected("Controller.add_MoveFocusRequested");
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
        return unexpected("Controller.remove_MoveFocusRequested");
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(Unused, EventRegistrationToken*) override {
        return unexpected("Controller.add_GotFocus");
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override {
        return unexpected("Controller.remove_GotFocus");
    }
    HRESULT STDMETHODCALLTYPE add_LostFocus(Unused, EventRegistrationToken*) override {
        return unexpected("Controller.add_LostFocus");
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
        return unexpected("Controller.remove_LostFocus");
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(Unused, EventRegistrationToken*) override {
        return unexpected("Controller.add_AcceleratorKeyPressed");
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
        return unexpected("Controller.remove_AcceleratorKeyPressed");
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        if (parent == nullptr) {
            return E_POINTER;
        }
        *parent = m_parent;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override {
        m_parent = parent;
        record({{"event", "parent_window"}, {"parent", reinterpret_cast<std::uintptr_t>(parent)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        record({{"event", "controller_close"}, {"again", m_closed}});
        if (!m_closed) {
            m_closed = true;
            m_web_view->close();
            scenario_closed();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override {
        if (web_view == nullptr) {
            return E_POINTER;
        }
        *web_view = m_web_view.get();
        m_web_view->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* colour) override {
        if (colour == nullptr) {
            return E_POINTER;
        }
        *colour = m_background;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) override {
        m_background = colour;
        record({{"event", "background"}, {"argb", Json::array({colour.A, colour.R, colour.G, colour.B})}});
        return S_OK;
    }

  private:
    HWND m_parent;
    ComPtr<WebView> m_web_view;
    RECT m_bounds{};
    BOOL m_visible = TRUE;
    bool m_closed = false;
    COREWEBVIEW2_COLOR m_background{255, 255, 255, 255};
};

class Environment final : public Object<ICoreWebView2Environment> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        record({{"event", "create_controller"},
                {"parent", reinterpret_cast<std::uintptr_t>(parent)},
                {"parent_is_window", IsWindow(parent) != FALSE},
                {"parent_class", window_name(parent)}});
        if (handler == nullptr) {
            return E_POINTER;
        }
        later([parent,
               done = ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(handler)] {
            const auto controller = make<Controller>(parent);
            done->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        if (response == nullptr) {
            return E_POINTER;
        }
        *response = new Response(content, status_code, reason_phrase != nullptr ? reason_phrase : L"",
                                 headers != nullptr ? headers : L"");
        return S_OK;
    }
};

} // namespace

} // namespace fake_webview2

// The entry point the shell's loader looks up, with the loader's signature: whether to join a
// browser already running on the same user data, which kind of runtime this is, the user data
// folder, the environment's options (read at once, as the runtime does) and the handler that
// hears of the environment.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    using namespace fake_webview2;
    load_config();
    set_ui_thread();
    const std::wstring folder = user_data_folder != nullptr ? user_data_folder : L"";
    record({{"event", "environment"},
            {"check_running_instance", check_running_instance},
            {"runtime_type", runtime_type},
            {"user_data_folder", utf8(folder)},
            {"options", options_json(options)}});
    if (done == nullptr) {
        return E_POINTER;
    }
    // The runtime keeps its profile there and makes the folder when it is missing.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    scenario_begins();
    later([done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done)] {
        const auto environment = make<Environment>();
        done->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
