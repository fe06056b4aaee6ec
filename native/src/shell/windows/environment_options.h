#pragma once

// The options the shell starts the runtime's environment with: no extra browser arguments, the
// user's language, no single sign-on, and the oldest runtime version whose interfaces the shell
// needs (a runtime checks it against its own).

#include "shell/windows/com_ptr.h"
#include "shell/windows/webview2.h"

namespace varn {

/// The first runtime version with every interface the shell asks for (the controller's background
/// colour and the settings' browser accelerator keys).
inline constexpr const wchar_t* minimum_runtime_version = L"92.0.902.49";

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

} // namespace varn
