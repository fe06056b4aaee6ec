#include "shell/windows/webview2_runtime.h"

#include "platform/environment.h"
#include "platform/system_text.h"
#include "platform/windows/wide_text.h"
#include "shell/windows/environment_options.h"

#include <windows.h>

#include <optional>
#include <system_error>

namespace varn {

namespace {

// Where the runtime's installer records the folder of the installed version (value EBWebView),
// in the 32-bit view of the registry, per user or per machine.
constexpr const wchar_t* client_state_key =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* folder_value = L"EBWebView";
// The runtime's own DLL, below its folder, for this process's architecture.
constexpr const wchar_t* runtime_dll = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const char* entry_point = "CreateWebViewEnvironmentWithOptionsInternal";

// Which kind of runtime the entry point is told it runs: an installed (evergreen) one, or one
// that an application brought along in a folder of its own.
enum class RuntimeType : int { installed = 0, fixed_version = 1 };

// The runtime's own entry point (what the SDK's loader library calls): whether to join a browser
// process already running for the same user-data folder, the runtime's kind, that folder, the
// options, and the handler that receives the environment.
using CreateEnvironment =
    HRESULT(STDMETHODCALLTYPE*)(bool join_running_browser, RuntimeType type, PCWSTR user_data_folder,
                                ICoreWebView2EnvironmentOptions* options,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

RuntimeFailure missing(std::string text) {
    return {RuntimeFailure::Kind::missing, std::move(text)};
}

std::optional<std::wstring> registered_folder(HKEY root) {
    DWORD size = 0;
    constexpr DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    if (RegGetValueW(root, client_state_key, folder_value, flags, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return std::nullopt;
    }
    std::wstring folder(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(root, client_state_key, folder_value, flags, nullptr, folder.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    folder.resize(wcsnlen(folder.c_str(), folder.size()));
    if (folder.empty()) {
        return std::nullopt;
    }
    return folder;
}

bool is_fixed_version() {
    const auto chosen = environment_variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    return chosen && !chosen->empty();
}

} // namespace

std::expected<std::filesystem::path, RuntimeFailure> find_webview2_runtime() {
    if (const auto chosen = environment_variable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        chosen && !chosen->empty()) {
        return std::filesystem::path(utf8_to_wide(*chosen));
    }
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (auto folder = registered_folder(root)) {
            return std::filesystem::path(*folder);
        }
    }
    return std::unexpected(missing("no WebView2 runtime is registered"));
}

std::expected<void, RuntimeFailure>
start_webview2_environment(const std::filesystem::path& folder, const std::filesystem::path& user_data,
                           ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done) {
    const std::filesystem::path dll = folder / runtime_dll;
    // Kept loaded for the life of the process: the environment's objects live in it.
    HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD code = GetLastError();
        return std::unexpected(
            missing(path_to_text(dll) + ": " +
                    io_error_text(std::error_code(static_cast<int>(code), std::system_category()))));
    }
    const auto create =
        reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(GetProcAddress(module, entry_point)));
    if (create == nullptr) {
        return std::unexpected(missing(path_to_text(dll) + " has no entry point " + entry_point));
    }
    const RuntimeType type = is_fixed_version() ? RuntimeType::fixed_version : RuntimeType::installed;
    const HRESULT started =
        create(true, type, user_data.c_str(), make_environment_options().get(), done.get());
    if (FAILED(started)) {
        return std::unexpected(RuntimeFailure{
            RuntimeFailure::Kind::failed,
            "the WebView2 runtime could not start: " +
                io_error_text(std::error_code(static_cast<int>(started), std::system_category()))});
    }
    return {};
}

} // namespace varn
