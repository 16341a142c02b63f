// WebView2's start: environment, then controller, then the document script,
// then the first navigation. Only then has the web view started; a failure
// on the way comes to the host before `started`.
#include <cstdio>

#include "shell/platform/windows/webview2_engine.hpp"
#include "shell/platform/windows/win32_text.hpp"

namespace vantrel::shell::platform {

namespace webview2 {

std::string failure(const char* what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string(what) + " (HRESULT " + code + ")";
}

// Takes a string that WebView2 allocated.
std::string taken(LPWSTR text) {
    std::string utf8 = text == nullptr ? std::string() : to_utf8(text);
    CoTaskMemFree(text);
    return utf8;
}

HRESULT WebView2Engine::start() {
    const std::wstring folder = to_wide(options_.user_data_folder);
    // No environment options: the runtime gets no browser arguments of ours.
    return CreateCoreWebView2EnvironmentWithOptions(
        nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr,
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this, alive = alive_](HRESULT result,
                                   ICoreWebView2Environment* environment) noexcept -> HRESULT {
                if (*alive) {
                    on_environment(result, environment);
                }
                return S_OK;
            })
            .Get());
}

void WebView2Engine::set_bounds(const RECT& bounds) {
    bounds_ = bounds;
    if (controller_) {
        controller_->put_Bounds(bounds_);
    }
}

void WebView2Engine::parent_moved() {
    if (controller_) {
        controller_->NotifyParentWindowPositionChanged();
    }
}

void WebView2Engine::take_focus() {
    if (controller_) {
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

// Source changes when a new document commits (SourceChanged comes
// before its ContentLoading), not when a navigation starts.
std::string WebView2Engine::current_address() const {
    LPWSTR source = nullptr;
    if (!view_ || FAILED(view_->get_Source(&source))) {
        CoTaskMemFree(source);
        return {};
    }
    return taken(source);
}

void WebView2Engine::run_script(const std::string& script) {
    if (view_) {
        view_->ExecuteScript(
            to_wide(script).c_str(),
            Callback<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT,
                                                                    LPCWSTR) noexcept -> HRESULT {
                return S_OK;
            }).Get());
    }
}

void WebView2Engine::reload() {
    if (view_) {
        view_->Reload();
    }
}

// NavigateToString's document is about:blank: no origin of the page's.
void WebView2Engine::show_error_page(const std::string& html) {
    if (view_) {
        view_->NavigateToString(to_wide(html).c_str());
    }
}

// Without the runtime the web view cannot be had at all. WebView2 says so
// with ERROR_FILE_NOT_FOUND (no runtime found) or ERROR_PRODUCT_UNINSTALLED
// (the runtime was being uninstalled), also through a creation's completion
// ("CreateCoreWebView2EnvironmentWithOptions", WebView2 Win32 reference).
bool means_runtime_missing(HRESULT result) {
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           result == HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
}

void WebView2Engine::fail(const char* what, HRESULT result) {
    if (!failed_) {
        failed_ = true;
        EngineStartError error;
        error.error = failure(what, result);
        error.runtime_missing = means_runtime_missing(result);
        events_.failed(error);
    }
}

void WebView2Engine::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
        fail("the WebView2 environment could not be created", result);
        return;
    }
    environment_ = environment;
    auto completed = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [this, alive = alive_](HRESULT done,
                               ICoreWebView2Controller* controller) noexcept -> HRESULT {
            if (*alive) {
                on_controller(done, controller);
            }
            return S_OK;
        });
    HRESULT created = E_FAIL;
    if (options_.private_mode) {
        ComPtr<ICoreWebView2Environment10> environment10;
        ComPtr<ICoreWebView2ControllerOptions> controller_options;
        created = ComPtr<ICoreWebView2Environment>(environment).As(&environment10);
        if (SUCCEEDED(created)) {
            created = environment10->CreateCoreWebView2ControllerOptions(&controller_options);
        }
        if (SUCCEEDED(created)) {
            controller_options->put_IsInPrivateModeEnabled(TRUE);
            created = environment10->CreateCoreWebView2ControllerWithOptions(
                parent_, controller_options.Get(), completed.Get());
        }
    } else {
        created = environment->CreateCoreWebView2Controller(parent_, completed.Get());
    }
    if (FAILED(created)) {
        fail("the WebView2 controller could not be created", created);
    }
}

void WebView2Engine::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
        fail("the WebView2 controller could not be created", result);
        return;
    }
    controller_ = controller;
    const HRESULT got = controller_->get_CoreWebView2(&view_);
    if (FAILED(got) || !view_) {
        fail("the WebView2 controller has no web view", got);
        return;
    }
    // Every other process of the web view descends from its browser
    // process ("ICoreWebView2::get_BrowserProcessId", Microsoft Learn).
    UINT32 browser = 0;
    if (SUCCEEDED(view_->get_BrowserProcessId(&browser)) && browser != 0) {
        events_.roots_known({browser});
    }
    if (const HRESULT configured = configure(); FAILED(configured)) {
        fail("the web view could not be configured", configured);
        return;
    }
    controller_->put_Bounds(bounds_);
    // Never turned off, not even while the window is minimised: a hidden
    // web view suspends and throttles the page, and the interview's call
    // and recording must go on.
    controller_->put_IsVisible(TRUE);
    // The page is loaded only once the bridge is in place for it.
    const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
        to_wide(options_.document_script).c_str(),
        Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [this, alive = alive_](HRESULT done, LPCWSTR) noexcept -> HRESULT {
                if (*alive) {
                    on_script_added(done);
                }
                return S_OK;
            })
            .Get());
    if (FAILED(added)) {
        fail("the bridge script could not be added", added);
    }
}

void WebView2Engine::on_script_added(HRESULT result) {
    if (FAILED(result)) {
        fail("the bridge script could not be added", result);
        return;
    }
    const HRESULT navigated = view_->Navigate(to_wide(options_.start_url).c_str());
    if (FAILED(navigated)) {
        fail("the page could not be loaded", navigated);
        return;
    }
    events_.started();
}

HRESULT WebView2Engine::configure() {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT result = view_->get_Settings(&settings);
    if (FAILED(result)) {
        return result;
    }
    settings->put_IsScriptEnabled(options_.javascript ? TRUE : FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(options_.developer_tools ? TRUE : FALSE);
    settings->put_IsZoomControlEnabled(options_.zoom_control ? TRUE : FALSE);
    // A runtime that cannot turn these off would let the person reload,
    // print, save or leave the page: the web view is not usable then.
    if (FAILED(result = settings->put_AreDefaultContextMenusEnabled(
                   options_.default_context_menus ? TRUE : FALSE)) ||
        FAILED(result = settings->put_IsStatusBarEnabled(options_.status_bar ? TRUE : FALSE))) {
        return result;
    }
    ComPtr<ICoreWebView2Settings3> settings3;
    if (FAILED(result = settings.As(&settings3)) ||
        FAILED(result = settings3->put_AreBrowserAcceleratorKeysEnabled(
                   options_.browser_accelerator_keys ? TRUE : FALSE))) {
        return result;
    }
    ComPtr<ICoreWebView2Settings5> settings5;
    if (FAILED(result = settings.As(&settings5)) ||
        FAILED(result = settings5->put_IsPinchZoomEnabled(options_.pinch_zoom ? TRUE : FALSE))) {
        return result;
    }
    ComPtr<ICoreWebView2Settings6> settings6;
    if (FAILED(result = settings.As(&settings6)) ||
        FAILED(result = settings6->put_IsSwipeNavigationEnabled(
                   options_.swipe_navigation ? TRUE : FALSE))) {
        return result;
    }
    if (!options_.user_agent.empty()) {
        ComPtr<ICoreWebView2Settings2> settings2;
        if (FAILED(result = settings.As(&settings2)) ||
            FAILED(result = settings2->put_UserAgent(to_wide(options_.user_agent).c_str()))) {
            return result;
        }
    }
    ComPtr<ICoreWebView2Settings4> settings4;
    if (SUCCEEDED(settings.As(&settings4))) {
        settings4->put_IsGeneralAutofillEnabled(options_.autofill ? TRUE : FALSE);
    }
    ComPtr<ICoreWebView2Controller4> controller4;
    if (FAILED(result = controller_.As(&controller4)) ||
        FAILED(result =
                   controller4->put_AllowExternalDrop(options_.external_drop ? TRUE : FALSE))) {
        return result;
    }
    return add_handlers();
}

}  // namespace webview2

std::unique_ptr<WebEngine> start_web_engine(HWND parent, EngineOptions options, EngineEvents events,
                                            EngineStartError& error) {
    // Without the runtime WebView2 cannot start at all; nothing else stands in.
    LPWSTR version = nullptr;
    const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    const bool installed = SUCCEEDED(found) && version != nullptr;
    CoTaskMemFree(version);
    if (!installed) {
        error.error = webview2::failure("the WebView2 runtime is not installed", found);
        error.runtime_missing = true;
        return nullptr;
    }
    // WebView2 runs its callbacks on this thread, which must be a
    // single-threaded apartment: the host's, entered when it was created and
    // left when its loop ends.
    APTTYPE apartment = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    const HRESULT asked = CoGetApartmentType(&apartment, &qualifier);
    if (FAILED(asked) || (apartment != APTTYPE_STA && apartment != APTTYPE_MAINSTA)) {
        error.error = webview2::failure("the UI thread cannot host WebView2",
                                        FAILED(asked) ? asked : RPC_E_WRONG_THREAD);
        return nullptr;
    }
    auto engine =
        std::make_unique<webview2::WebView2Engine>(parent, std::move(options), std::move(events));
    if (const HRESULT started = engine->start(); FAILED(started)) {
        error.error = webview2::failure("the WebView2 environment could not be created", started);
        // The runtime went between the check and the start.
        error.runtime_missing = webview2::means_runtime_missing(started);
        return nullptr;
    }
    return engine;
}

}  // namespace vantrel::shell::platform
