// The Windows shell: one window whose content is a WebView2 web view on the embedded page. The
// process is per-monitor DPI aware (v2) by its manifest; COM runs as a single-threaded apartment
// on this, the UI thread, where the runtime calls back.

#include "shell/shell.h"

#include "base/identity.h"
#include "platform/known_folders.h"
#include "platform/open_url.h"
#include "platform/windows/wide_text.h"
#include "shell/page_protocol.h"
#include "shell/windows/com_handler.h"
#include "shell/windows/main_window.h"
#include "shell/windows/page_host_windows.h"
#include "shell/windows/web_view_content.h"
#include "shell/windows/webview2_runtime.h"

#include <objbase.h>

#include <optional>

namespace varn {

namespace {

constexpr const char* runtime_download_page = "https://developer.microsoft.com/microsoft-edge/webview2";

class ComApartment {
  public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(m_result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return m_result; }

  private:
    HRESULT m_result;
};

// Tells the user the runtime is missing (or too old to serve) and where to get it, offering to
// open that page.
void explain_missing_runtime(const WindowConfig& config, const RuntimeFailure& failure) {
    const std::wstring name = utf8_to_wide(config.title);
    const std::wstring why = failure.kind == RuntimeFailure::Kind::outdated
                                 ? L", and the version on this computer is too old."
                                 : L", which is not installed on this computer.";
    const std::wstring text = name + L" needs the Microsoft Edge WebView2 Runtime" + why +
                              L"\n\nDownload it from " + utf8_to_wide(runtime_download_page) +
                              L", install it, and start " + name + L" again.\n\nOpen the download page now?";
    if (MessageBoxW(nullptr, text.c_str(), name.c_str(), MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND) ==
        IDYES) {
        (void)system_open_url(runtime_download_page);
    }
}

std::unexpected<std::string> missing_runtime(const WindowConfig& config, const RuntimeFailure& failure) {
    explain_missing_runtime(config, failure);
    return std::unexpected("the Microsoft Edge WebView2 Runtime is missing: " + failure.text);
}

// The web view keeps its profile in the application's own folder, not beside the executable.
std::filesystem::path user_data_folder() {
    return local_app_data_folder().value_or(std::filesystem::temp_directory_path()) /
           std::filesystem::path(utf8_to_wide(identity::identifier)) / L"WebView";
}

void run_message_loop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

std::expected<void, std::string> run_shell(const WindowConfig& config, CommandBridge& bridge) {
    const ComApartment com;
    if (FAILED(com.result())) {
        return std::unexpected("COM could not be initialised (Windows error " + std::to_string(com.result()) +
                               ")");
    }
    const auto runtime = find_webview2_runtime();
    if (!runtime) {
        return missing_runtime(config, runtime.error());
    }
    auto window = MainWindow::create(config);
    if (!window) {
        return std::unexpected(window.error());
    }
    auto host = std::make_shared<WindowsPageHost>((*window)->handle());
    PageProtocol protocol(bridge, host);

    std::optional<RuntimeFailure> failure;
    const auto give_up = [&](RuntimeFailure why) {
        if (!why.needs_runtime()) {
            // The window vanishes next; the user hears why before it does.
            const std::wstring title = utf8_to_wide(config.title);
            MessageBoxW((*window)->handle(),
                        (title + L" cannot show its page: " + utf8_to_wide(why.text) + L".").c_str(),
                        title.c_str(), MB_OK | MB_ICONERROR);
        }
        failure = std::move(why);
        DestroyWindow((*window)->handle());
    };
    WebViewContent content(config, **window, host, protocol, give_up);
    const auto started = start_webview2_environment(
        *runtime, user_data_folder(),
        make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT result, ICoreWebView2Environment* environment) {
                if (FAILED(result) || environment == nullptr) {
                    give_up({RuntimeFailure::Kind::failed,
                             "the WebView2 runtime could not start (Windows error " + std::to_string(result) +
                                 ")"});
                    return S_OK;
                }
                // An object that does not answer for its own interface is not a runtime this shell can use.
                const auto usable =
                    ComPtr<ICoreWebView2Environment>::share(environment).query<ICoreWebView2Environment>();
                if (!usable) {
                    give_up({RuntimeFailure::Kind::outdated,
                             "its environment does not answer for ICoreWebView2Environment"});
                    return S_OK;
                }
                content.attach(usable.get());
                return S_OK;
            }));
    if (!started) {
        if (started.error().needs_runtime()) {
            return missing_runtime(config, started.error());
        }
        return std::unexpected(started.error().text);
    }
    (*window)->show();
    run_message_loop();
    if (failure) {
        if (failure->needs_runtime()) {
            return missing_runtime(config, *failure);
        }
        return std::unexpected(failure->text);
    }
    return {};
}

} // namespace varn
