#include "shell/windows/web_view_content.h"

#include "platform/windows/wide_text.h"
#include "shell/page_assets.h"
#include "shell/windows/com_handler.h"

#include <shlwapi.h>

#include <cstdio>

#include <string>
#include <string_view>

namespace varn {

namespace {

// Developer tools, the browser's context menu, its accelerator keys and its zoom are for builds
// made to debug the page, never for the shipped one.
#ifdef NDEBUG
constexpr BOOL developer_build = FALSE;
#else
constexpr BOOL developer_build = TRUE;
#endif

// A string the runtime allocated for the caller, freed the way the runtime asks.
class RuntimeString {
  public:
    RuntimeString() = default;
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    ~RuntimeString() { CoTaskMemFree(m_text); }
    LPWSTR* put() { return &m_text; }
    std::wstring_view view() const {
        return m_text != nullptr ? std::wstring_view(m_text) : std::wstring_view();
    }

  private:
    LPWSTR m_text = nullptr;
};

bool is_page_address(std::wstring_view uri) {
    return uri.starts_with(page_origin);
}

// The path of a page address, from its "/" up to any query or fragment.
std::string page_path(std::wstring_view uri) {
    std::wstring_view path = uri.substr(std::wstring_view(page_origin).size() - 1);
    path = path.substr(0, path.find_first_of(L"?#"));
    return wide_to_utf8_lossy(path);
}

std::string hresult_text(HRESULT result) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
    return hex;
}

} // namespace

WebViewContent::WebViewContent(const WindowConfig& config, MainWindow& window,
                               std::shared_ptr<WindowsPageHost> host, PageProtocol& protocol,
                               std::function<void(RuntimeFailure)> failed)
    : m_config(config), m_window(window), m_host(std::move(host)), m_protocol(protocol),
      m_failed(std::move(failed)) {
    m_window.set_events({
        .resized =
            [this](RECT client) {
                if (m_controller) {
                    m_controller->put_Bounds(client);
                }
            },
        .moved =
            [this] {
                if (m_controller) {
                    m_controller->NotifyParentWindowPositionChanged();
                }
            },
        // Keys typed into the window go to the page at once.
        .activated =
            [this] {
                if (m_controller) {
                    m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                }
            },
        .closing = [this] { release(); },
    });
}

void WebViewContent::attach(ICoreWebView2Environment* environment) {
    m_environment = ComPtr<ICoreWebView2Environment>::share(environment);
    const HRESULT started = m_environment->CreateCoreWebView2Controller(
        m_window.handle(), make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                               [this](HRESULT result, ICoreWebView2Controller* controller) {
                                   return on_controller(result, controller);
                               })
                               .get());
    if (FAILED(started)) {
        fail({RuntimeFailure::Kind::failed,
              "the web view could not be created (" + hresult_text(started) + ")"});
    }
}

HRESULT WebViewContent::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        fail({RuntimeFailure::Kind::failed,
              "the web view could not be created (" + hresult_text(result) + ")"});
        return S_OK;
    }
    m_controller = ComPtr<ICoreWebView2Controller>::share(controller);
    const auto with_background = m_controller.query<ICoreWebView2Controller2>();
    if (!with_background || FAILED(m_controller->get_CoreWebView2(m_web_view.put())) || !m_web_view ||
        !configure_settings()) {
        fail(
            {RuntimeFailure::Kind::outdated, "the installed WebView2 runtime lacks what this program needs"});
        return S_OK;
    }
    // Before the first navigation, so the view never paints white.
    const std::uint32_t rgb = m_config.background;
    with_background->put_DefaultBackgroundColor(
        {255, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)});
    m_controller->put_Bounds(m_window.client_rect());
    add_event_handlers();
    m_host->set_web_view(m_web_view);

    // The page's bridge is in place before the page's own script runs; the page is loaded once it is.
    const std::wstring script = utf8_to_wide(page_script("window.chrome.webview"));
    m_web_view->AddScriptToExecuteOnDocumentCreated(
        script.c_str(),
        make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([this](HRESULT added,
                                                                                              LPCWSTR) {
            if (FAILED(added) || !m_web_view) {
                fail({RuntimeFailure::Kind::failed,
                      "the page's bridge could not be installed (" + hresult_text(added) + ")"});
                return S_OK;
            }
            return m_web_view->Navigate((std::wstring(page_origin) + L"index.html").c_str());
        }).get());
    if (GetForegroundWindow() == m_window.handle()) {
        m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    return S_OK;
}

bool WebViewContent::configure_settings() {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(m_web_view->get_Settings(settings.put())) || !settings) {
        return false;
    }
    const auto keys = settings.query<ICoreWebView2Settings3>();
    if (!keys) {
        return false;
    }
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(developer_build);
    settings->put_AreDefaultContextMenusEnabled(developer_build);
    settings->put_IsZoomControlEnabled(developer_build);
    keys->put_AreBrowserAcceleratorKeysEnabled(developer_build);
    return true;
}

void WebViewContent::add_event_handlers() {
    EventRegistrationToken token{};
    m_web_view->AddWebResourceRequestedFilter((std::wstring(page_origin) + L"*").c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    m_web_view->add_WebResourceRequested(
        make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return serve(args); })
            .get(),
        &token);
    // Only the page's own origin may be shown, so no foreign page can reach the commands.
    m_web_view->add_NavigationStarting(
        make_handler<ICoreWebView2NavigationStartingEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                RuntimeString uri;
                if (FAILED(args->get_Uri(uri.put())) || !is_page_address(uri.view())) {
                    args->put_Cancel(TRUE);
                }
                return S_OK;
            })
            .get(),
        &token);
    // Handled with no new web view given: the runtime opens no window. Links out go through open_url.
    m_web_view->add_NewWindowRequested(
        make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return args->put_Handled(TRUE);
            })
            .get(),
        &token);
    m_web_view->add_WebMessageReceived(
        make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                RuntimeString source;
                RuntimeString text;
                if (SUCCEEDED(args->get_Source(source.put())) && is_page_address(source.view()) &&
                    SUCCEEDED(args->TryGetWebMessageAsString(text.put()))) {
                    m_protocol.receive(wide_to_utf8_lossy(text.view()));
                }
                return S_OK;
            })
            .get(),
        &token);
    m_web_view->add_ProcessFailed(
        make_handler<ICoreWebView2ProcessFailedEventHandler>([this](
                                                                 ICoreWebView2*,
                                                                 ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(args);
        }).get(),
        &token);
}

HRESULT WebViewContent::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    RuntimeString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put())) ||
        !is_page_address(uri.view())) {
        return S_OK; // not ours: the runtime answers it (and a foreign host never resolves)
    }
    const PageAsset asset = serve_page_asset(page_path(uri.view()));
    ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(asset.body.data()), static_cast<UINT>(asset.body.size())));
    const std::wstring headers = L"Content-Type: " + utf8_to_wide(asset.content_type);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!body || FAILED(m_environment->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(),
                                                                 response.put()))) {
        return E_FAIL;
    }
    return args->put_Response(response.get());
}

HRESULT WebViewContent::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) {
        return S_OK;
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
        // The web view is gone with its browser process; nothing in this window can come back.
        fail({RuntimeFailure::Kind::failed, "the WebView2 browser process ended unexpectedly"});
        return S_OK;
    }
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
        return S_OK; // a helper process (GPU, utility): the runtime starts it again by itself
    }
    if (!m_reloaded_after_crash) {
        m_reloaded_after_crash = true;
        return m_web_view->Reload();
    }
    const std::wstring title = utf8_to_wide(m_config.title);
    MessageBoxW(m_window.handle(),
                (title + L"'s page stopped working again. Close " + title + L" and start it again.").c_str(),
                title.c_str(), MB_OK | MB_ICONERROR);
    return S_OK;
}

void WebViewContent::fail(RuntimeFailure failure) {
    release();
    if (auto failed = std::exchange(m_failed, nullptr)) {
        failed(std::move(failure));
    }
}

void WebViewContent::release() {
    m_host->set_web_view({});
    if (m_controller) {
        m_controller->Close();
    }
    m_web_view.reset();
    m_controller.reset();
    m_environment.reset();
}

} // namespace varn
