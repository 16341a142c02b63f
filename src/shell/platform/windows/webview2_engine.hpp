#pragma once

// The product's web engine: WebView2, built only where its SDK is found
// (MSVC with vcpkg's webview2 port). Everything that need not touch the SDK
// is in engine_options.cpp and the portable shell, and runs under Wine too.
// Its start is in webview2_engine.cpp, what happens to the page in
// webview2_page_events.cpp, permissions and screen capture in
// webview2_permissions.cpp.
//
// WebView2 has no separate script world: the page API and the bridge share
// the page's world. What the page cannot forge is decided here: each
// message's sender is WebMessageReceived's Source, and the shell checks the
// main frame's address as well; messages of frames arrive only on frame
// objects, which this engine never subscribes to.
//
// What happens to the page (a failed process or load, a download, a new
// window, a permission request) is reported to the host, which decides;
// this engine carries out what it decides.

#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>
#include <wrl/event.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/platform/windows/web_engine.hpp"

namespace vantrel::shell::platform::webview2 {

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

// What failed, with the HRESULT in hex.
std::string failure(const char* what, HRESULT result);

// Takes a string that WebView2 allocated.
std::string taken(LPWSTR text);

// Whether a failed creation means that the machine has no WebView2 runtime.
bool means_runtime_missing(HRESULT result);

class WebView2Engine final : public WebEngine {
  public:
    WebView2Engine(HWND parent, EngineOptions options, EngineEvents events)
        : parent_(parent), options_(std::move(options)), events_(std::move(events)) {}

    ~WebView2Engine() override {
        *alive_ = false;
        if (controller_) {
            controller_->Close();
        }
    }

    HRESULT start();

    void set_bounds(const RECT& bounds) override;
    void parent_moved() override;
    void take_focus() override;
    std::string current_address() const override;
    void run_script(const std::string& script) override;
    void reload() override;
    void show_error_page(const std::string& html) override;
    void end_page_process() override;
    void ask_page(std::function<void()> answered) override;

  private:
    // Start-up, in webview2_engine.cpp.
    void fail(const char* what, HRESULT result);
    void on_environment(HRESULT result, ICoreWebView2Environment* environment);
    void on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void on_script_added(HRESULT result);
    HRESULT configure();

    // The page's events, in webview2_page_events.cpp.
    HRESULT add_handlers();
    std::string refused_navigation(ICoreWebView2NavigationStartingEventArgs* args);
    void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    void process_failed(ICoreWebView2ProcessFailedEventArgs* args);
    void end_main_frame_process(HRESULT result, ICoreWebView2ProcessExtendedInfoCollection* infos);
    void report_page_process_ended();
    void download_starting(ICoreWebView2DownloadStartingEventArgs* args);

    // Permissions and screen capture, in webview2_permissions.cpp.
    HRESULT add_permission_handlers();
    void frame_created(ICoreWebView2FrameCreatedEventArgs* args);
    void permission_requested(ICoreWebView2PermissionRequestedEventArgs* args, bool top_frame);
    void screen_capture_starting(ICoreWebView2ScreenCaptureStartingEventArgs* args);
    void refuse_frame_screen_capture(ICoreWebView2Frame* frame);

    // A navigation of the main frame in flight.
    struct Navigation {
        std::string address;
        bool engine_error_page = false;
        bool certificate_refused = false;
    };

    HWND parent_;
    EngineOptions options_;
    EngineEvents events_;
    RECT bounds_{};
    bool failed_ = false;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::map<UINT64, Navigation> navigations_;
    // Completions that arrive after the engine has gone find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantrel::shell::platform::webview2
