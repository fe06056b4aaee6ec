#pragma once

// Completion and event handlers made from a callable: the COM object the runtime calls back,
// whose Invoke forwards to a std::function. Reference counted as COM wants; an exception never
// crosses back into the runtime.

#include "shell/windows/com_ptr.h"

#include <atomic>
#include <functional>
#include <utility>

namespace varn {

template <class Interface, class Invoke> class ComHandler;

// Invoke's parameters are read off the interface's own declaration, so each handler has exactly
// the signature of the slot it fills.
template <class Interface, class... Args>
class ComHandler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final : public Interface {
  public:
    explicit ComHandler(std::function<HRESULT(Args...)> function) : m_function(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Interface::iid)) {
            *object = static_cast<Interface*>(this);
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
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return m_function(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

  private:
    std::function<HRESULT(Args...)> m_function;
    std::atomic<ULONG> m_references{1};
};

/// A handler of `Interface` that calls `function` with Invoke's arguments.
template <class Interface, class Function> ComPtr<Interface> make_handler(Function function) {
    using Handler = ComHandler<Interface, decltype(&Interface::Invoke)>;
    return ComPtr<Interface>::adopt(new Handler(std::move(function)));
}

} // namespace varn
