#include "shell/windows/environment_options.h"

#include <atomic>
#include <cwchar>
#include <string>

namespace varn {

namespace {

// A copy of `text` that the runtime owns and frees with CoTaskMemFree.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::wmemcpy(*out, text.c_str(), text.size() + 1);
    return S_OK;
}

std::wstring text_or_empty(LPCWSTR text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, ICoreWebView2EnvironmentOptions::iid)) {
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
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

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* out) override {
        return give_text(m_arguments, out);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        m_arguments = text_or_empty(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* out) override { return give_text(m_language, out); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        m_language = text_or_empty(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* out) override {
        return give_text(m_version, out);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        m_version = text_or_empty(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
        m_single_sign_on = value;
        return S_OK;
    }

  private:
    std::atomic<ULONG> m_references{1};
    std::wstring m_arguments;
    std::wstring m_language; // empty: the user's own
    std::wstring m_version = minimum_runtime_version;
    BOOL m_single_sign_on = FALSE;
};

} // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
    return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
}

} // namespace varn
