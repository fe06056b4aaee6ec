#pragma once

// Finds the installed WebView2 runtime and starts its environment, as the SDK's loader library
// would, without that library: the runtime's folder comes from the registry (or from
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), and its EmbeddedBrowserWebView.dll is loaded and asked
// for an environment through the entry point it exports.

#include "shell/windows/com_ptr.h"
#include "shell/windows/webview2.h"

#include <expected>
#include <filesystem>
#include <string>

namespace varn {

/// Why no environment could be started.
struct RuntimeFailure {
    enum class Kind {
        missing,  ///< no runtime is installed, or its DLL or entry point is not there
        outdated, ///< a runtime is there, but its objects lack an interface the shell needs
        failed,   ///< the runtime is there but refused to start
    };
    Kind kind;
    std::string text;

    /// Whether the user must install (or update) the runtime: the shell cannot go on either way.
    bool needs_runtime() const { return kind != Kind::failed; }
};

/// The folder of the runtime to use: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when set, else the
/// installed runtime's folder as its installer registered it (per user, then per machine).
[[nodiscard]] std::expected<std::filesystem::path, RuntimeFailure> find_webview2_runtime();

/// Loads the runtime in `folder` (kept loaded for the life of the process) and asks it for an
/// environment whose user data lives in `user_data`; `done` is called on this thread's message
/// loop when the environment is ready or has failed.
[[nodiscard]] std::expected<void, RuntimeFailure>
start_webview2_environment(const std::filesystem::path& folder, const std::filesystem::path& user_data,
                           ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done);

} // namespace varn
