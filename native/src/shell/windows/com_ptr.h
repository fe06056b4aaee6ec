#pragma once

// The one owner of a COM reference: Release() when it goes, AddRef() when copied.

#include <unknwn.h>

#include <utility>

namespace varn {

template <class Interface> class ComPtr {
  public:
    ComPtr() = default;
    /// Takes over a reference the caller already holds (a fresh object, an out parameter).
    static ComPtr adopt(Interface* raw) {
        ComPtr owner;
        owner.m_raw = raw;
        return owner;
    }
    /// Takes a reference of its own to an object someone else holds (a handler's argument).
    static ComPtr share(Interface* raw) {
        if (raw != nullptr) {
            raw->AddRef();
        }
        return adopt(raw);
    }
    ComPtr(const ComPtr& other) : m_raw(other.m_raw) {
        if (m_raw != nullptr) {
            m_raw->AddRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_raw, other.m_raw);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (Interface* raw = std::exchange(m_raw, nullptr)) {
            raw->Release();
        }
    }
    Interface* get() const { return m_raw; }
    Interface* operator->() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }
    /// For an out parameter: drops what is held and lets the call fill in a new reference.
    Interface** put() {
        reset();
        return &m_raw;
    }

    /// The same object as `Other`, or empty when it does not answer that interface.
    template <class Other> ComPtr<Other> query() const {
        ComPtr<Other> other;
        if (m_raw == nullptr ||
            FAILED(m_raw->QueryInterface(Other::iid, reinterpret_cast<void**>(other.put())))) {
            return {};
        }
        return other;
    }

  private:
    Interface* m_raw = nullptr;
};

} // namespace varn
