// The one part of WRL's event header that the WebView2 engine uses,
// Callback, for mingw-w64, which has wrl/client.h but not this header.
// Used only by the compile check of webview2_engine.cpp (host.cmake).
#pragma once

#include <unknwn.h>
#include <wrl/client.h>

#include <atomic>
#include <utility>

namespace Microsoft::WRL {

namespace details {

// COM interfaces have no virtual destructor; the object deletes itself as
// its own, final type.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

template <typename Interface, typename Function, typename Invoke = decltype(&Interface::Invoke)>
class CallbackHandler;

// A COM object of one handler interface whose Invoke calls `Function`.
template <typename Interface, typename Function, typename... Arguments>
class CallbackHandler<Interface, Function, HRESULT (STDMETHODCALLTYPE Interface::*)(Arguments...)>
    final : public Interface {
  public:
    explicit CallbackHandler(Function function) : function_(std::move(function)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
        return function_(arguments...);
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (id == __uuidof(Interface) || id == __uuidof(IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  private:
    Function function_;
    std::atomic<ULONG> references_{1};
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace details

template <typename Interface, typename Function>
ComPtr<Interface> Callback(Function function) {
    ComPtr<Interface> handler;
    handler.Attach(new details::CallbackHandler<Interface, Function>(std::move(function)));
    return handler;
}

}  // namespace Microsoft::WRL
