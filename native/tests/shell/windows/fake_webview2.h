#pragma once

// A WebView2 runtime of our own, for the shell's tests under wine, where no real one can run. It is
// loaded as the real one is (EmbeddedBrowserWebView.dll below the folder the registry names), answers
// the interfaces the shell declares in webview2.h, serves the page through the shell's own handler,
// and drives the shell through a scenario as a page and a user would, calling back only from the UI
// thread's message loop, never inside the call that asked. Everything it sees goes to a record of
// JSON lines that the test reads.
//
// Its configuration is its own, from the environment:
//   VARN_FAKE_WEBVIEW2_OUT       folder of the record (record.jsonl) and of the bodies it was served
//   VARN_FAKE_WEBVIEW2_SCENARIO  "full" (the default) or "sizes" (the window's sizes, then close)
//   VARN_FAKE_WEBVIEW2_EMAIL, VARN_FAKE_WEBVIEW2_PASSWORD   the account the page signs in with
//   VARN_FAKE_WEBVIEW2_INSTALL   the slug of the catalogue row the page installs

#include "base/json.h"
#include "shell/windows/com_ptr.h"
#include "shell/windows/webview2.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace fake_webview2 {

using varn::ComPtr;
using varn::Json;

struct Config {
    std::filesystem::path out;
    std::string scenario;
    std::string email;
    std::string password;
    std::string install;
};

// --- fake_webview2_record.cpp: the record, the UI thread, text. ---

/// Read from the environment when the shell first asks for an environment.
const Config& config();
void load_config();

/// Appends one line to the record.
void record(const Json& line);
/// Writes `bytes` to `name` under the output folder, making its folder.
void write_output(const std::filesystem::path& name, std::string_view bytes);

/// The thread that asked for the environment: the shell's UI thread, where every callback goes.
void set_ui_thread();
/// Whether the caller is on the UI thread; records `method` as called from elsewhere if not.
bool on_ui_thread(const char* method);
/// Runs `task` from the UI thread's message loop after `delay_ms`, as the runtime's callbacks come.
void later(std::function<void()> task, unsigned delay_ms = 0);

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
/// A copy of `text` that the caller frees with CoTaskMemFree, as the runtime hands out strings.
HRESULT give_string(std::wstring_view text, LPWSTR* out);

// --- COM objects: reference counts and QueryInterface. ---

template <class Interface, class... Bases> class Object : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::iid) ||
            (IsEqualIID(iid, Bases::iid) || ...)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    Object() = default;
    virtual ~Object() = default;

  private:
    std::atomic<ULONG> m_references{1};
};

/// A new object of `Type`, owned by the pointer returned.
template <class Type, class... Args> ComPtr<Type> make(Args&&... args) {
    return ComPtr<Type>::adopt(new Type(std::forward<Args>(args)...));
}

// --- fake_webview2_scenario.cpp: what the page and the user do. ---

class WebView;

/// The environment is ready; the scenario starts once the page has loaded.
void scenario_begins();
/// The web view exists, in `parent`.
void scenario_has_web_view(WebView* web_view, HWND parent);
/// The page finished loading (after Navigate or Reload).
void scenario_page_loaded();
/// The shell ran `script` in the page.
void scenario_script(std::wstring_view script);
/// The controller was closed: the window is going.
void scenario_closed();

} // namespace fake_webview2
