// The product's web engine: WebView2, built only where its SDK is found
// (MSVC with vcpkg's webview2 port). Everything that need not touch the SDK
// is in engine_options.cpp and the portable shell, and runs under Wine too.
//
// WebView2 has no separate script world: the page API and the bridge share
// the page's world. What the page cannot forge is decided here: each
// message's sender is WebMessageReceived's Source, and the shell checks the
// main frame's address as well; messages of frames arrive only on frame
// objects, which this engine never subscribes to.
//
// Start-up is asynchronous: environment, then controller, then the document
// script, then the first navigation. Only then has the web view started;
// a failure on the way is fatal, before the setup hook.
//
// What happens to the page later (a failed process or load, a download, a
// new window, a permission request) is reported to the host, which
// decides; this engine carries out what it decides.
#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>
#include <wrl/event.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "shell/platform/windows/web_engine.hpp"
#include "shell/platform/windows/win32_text.hpp"

namespace vantrel::shell::platform {

namespace {

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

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

NavigationError navigation_error(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
            return NavigationError::cancelled;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
            return NavigationError::aborted;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return NavigationError::certificate;
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return NavigationError::no_connection;
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return NavigationError::invalid_response;
        default:
            return NavigationError::other;
    }
}

PermissionKind permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
            return PermissionKind::camera;
        case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
            return PermissionKind::microphone;
        default:
            // Screen capture is no permission kind here: it comes through
            // ScreenCaptureStarting.
            return PermissionKind::other;
    }
}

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

    HRESULT start() {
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

    void set_bounds(const RECT& bounds) override {
        bounds_ = bounds;
        if (controller_) {
            controller_->put_Bounds(bounds_);
        }
    }

    void parent_moved() override {
        if (controller_) {
            controller_->NotifyParentWindowPositionChanged();
        }
    }

    void take_focus() override {
        if (controller_) {
            controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
    }

    // Source changes when a new document commits (SourceChanged comes
    // before its ContentLoading), not when a navigation starts.
    std::string current_address() const override {
        LPWSTR source = nullptr;
        if (!view_ || FAILED(view_->get_Source(&source))) {
            CoTaskMemFree(source);
            return {};
        }
        return taken(source);
    }

    void run_script(const std::string& script) override {
        if (view_) {
            view_->ExecuteScript(to_wide(script).c_str(),
                                 Callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                     [](HRESULT, LPCWSTR) noexcept -> HRESULT { return S_OK; })
                                     .Get());
        }
    }

    void reload() override {
        if (view_) {
            view_->Reload();
        }
    }

    // NavigateToString's document is about:blank: no origin of the page's.
    void show_error_page(const std::string& html) override {
        if (view_) {
            view_->NavigateToString(to_wide(html).c_str());
        }
    }

  private:
    void fail(const char* what, HRESULT result) {
        if (!failed_) {
            failed_ = true;
            events_.failed(failure(what, result));
        }
    }

    void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
            fail("the WebView2 environment could not be created", result);
            return;
        }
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

    void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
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

    void on_script_added(HRESULT result) {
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

    HRESULT configure() {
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
            FAILED(result =
                       settings5->put_IsPinchZoomEnabled(options_.pinch_zoom ? TRUE : FALSE))) {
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

    HRESULT add_handlers() {
        EventRegistrationToken token{};
        HRESULT result = view_->add_WebMessageReceived(
            Callback<ICoreWebView2WebMessageReceivedEventHandler>(
                [this](ICoreWebView2*,
                       ICoreWebView2WebMessageReceivedEventArgs* args) noexcept -> HRESULT {
                    LPWSTR source = nullptr;
                    LPWSTR text = nullptr;
                    // Not a string: not the bridge's.
                    if (SUCCEEDED(args->get_Source(&source)) &&
                        SUCCEEDED(args->TryGetWebMessageAsString(&text))) {
                        auto message = posted_page_message(taken(source), taken(text));
                        if (message) {
                            events_.receive(*message);
                        }
                        return S_OK;
                    }
                    CoTaskMemFree(source);
                    CoTaskMemFree(text);
                    return S_OK;
                })
                .Get(),
            &token);
        // No window opens here: the request is handled, so window.open gets
        // null, and the host decides where the address goes.
        if (SUCCEEDED(result)) {
            result = view_->add_NewWindowRequested(
                Callback<ICoreWebView2NewWindowRequestedEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2NewWindowRequestedEventArgs* args) noexcept -> HRESULT {
                        LPWSTR uri = nullptr;
                        BOOL by_person = FALSE;
                        const HRESULT handled = args->put_Handled(TRUE);
                        if (SUCCEEDED(args->get_Uri(&uri))) {
                            const std::string address = taken(uri);
                            if (FAILED(args->get_IsUserInitiated(&by_person))) {
                                by_person = FALSE;
                            }
                            events_.new_window_requested(address, by_person != FALSE);
                        }
                        return handled;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view_->add_NavigationStarting(
                Callback<ICoreWebView2NavigationStartingEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2NavigationStartingEventArgs* args) noexcept -> HRESULT {
                        const std::string uri = refused_navigation(args);
                        UINT64 id = 0;
                        // Redirects keep the id: the address is the latest.
                        if (!uri.empty() && SUCCEEDED(args->get_NavigationId(&id))) {
                            navigations_[id].address = uri;
                        }
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view_->add_FrameNavigationStarting(
                Callback<ICoreWebView2NavigationStartingEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2NavigationStartingEventArgs* args) noexcept -> HRESULT {
                        refused_navigation(args);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view_->add_ContentLoading(
                Callback<ICoreWebView2ContentLoadingEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2ContentLoadingEventArgs* args) noexcept -> HRESULT {
                        BOOL error_page = FALSE;
                        UINT64 id = 0;
                        if (SUCCEEDED(args->get_IsErrorPage(&error_page)) && error_page &&
                            SUCCEEDED(args->get_NavigationId(&id))) {
                            navigations_[id].engine_error_page = true;
                        }
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view_->add_NavigationCompleted(
                Callback<ICoreWebView2NavigationCompletedEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2NavigationCompletedEventArgs* args) noexcept -> HRESULT {
                        navigation_completed(args);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view_->add_ProcessFailed(
                Callback<ICoreWebView2ProcessFailedEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2ProcessFailedEventArgs* args) noexcept -> HRESULT {
                        process_failed(args);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view_->add_PermissionRequested(
                Callback<ICoreWebView2PermissionRequestedEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2PermissionRequestedEventArgs* args) noexcept -> HRESULT {
                        permission_requested(args, true);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        // Older runtimes have no event for it and show their own picker.
        ComPtr<ICoreWebView2_27> view27;
        if (SUCCEEDED(result) && SUCCEEDED(view_.As(&view27))) {
            result = view27->add_ScreenCaptureStarting(
                Callback<ICoreWebView2ScreenCaptureStartingEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2ScreenCaptureStartingEventArgs* args) noexcept -> HRESULT {
                        screen_capture_starting(args);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        ComPtr<ICoreWebView2_4> view4;
        if (SUCCEEDED(result)) {
            result = view_.As(&view4);
        }
        // A frame's requests come to its own object first; handled there,
        // they never reach the web view's handler as if the top frame asked.
        if (SUCCEEDED(result)) {
            result = view4->add_FrameCreated(
                Callback<ICoreWebView2FrameCreatedEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2FrameCreatedEventArgs* args) noexcept -> HRESULT {
                        frame_created(args);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        if (SUCCEEDED(result)) {
            result = view4->add_DownloadStarting(
                Callback<ICoreWebView2DownloadStartingEventHandler>(
                    [this](ICoreWebView2*,
                           ICoreWebView2DownloadStartingEventArgs* args) noexcept -> HRESULT {
                        download_starting(args);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        ComPtr<ICoreWebView2_14> view14;
        if (SUCCEEDED(result)) {
            result = view_.As(&view14);
        }
        if (SUCCEEDED(result)) {
            const COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action =
                options_.ignore_tls_errors
                    ? COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW
                    : COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL;
            result = view14->add_ServerCertificateErrorDetected(
                Callback<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                    [this, action](ICoreWebView2*,
                                   ICoreWebView2ServerCertificateErrorDetectedEventArgs*
                                       args) noexcept -> HRESULT {
                        // A refused main-frame request ends its navigation
                        // with no page: the failure says why.
                        LPWSTR uri = nullptr;
                        if (action == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL &&
                            SUCCEEDED(args->get_RequestUri(&uri))) {
                            const std::string address = taken(uri);
                            for (auto& [id, navigation] : navigations_) {
                                if (navigation.address == address) {
                                    navigation.certificate_refused = true;
                                }
                            }
                        }
                        return args->put_Action(action);
                    })
                    .Get(),
                &token);
        }
        return result;
    }

    // Cancels a navigation of the page or of a frame that the window never
    // makes: a local file, or back and forward to another document. The
    // address of one that goes ahead; empty for one cancelled.
    std::string refused_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri))) {
            return {};
        }
        std::string address = taken(uri);
        bool refused = is_file_address(address);
        ComPtr<ICoreWebView2NavigationStartingEventArgs3> args3;
        COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
        if (!options_.history_navigation &&
            SUCCEEDED(ComPtr<ICoreWebView2NavigationStartingEventArgs>(args).As(&args3)) &&
            SUCCEEDED(args3->get_NavigationKind(&kind)) &&
            kind == COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD) {
            refused = true;
        }
        if (refused) {
            args->put_Cancel(TRUE);
            return {};
        }
        return address;
    }

    void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        BOOL success = TRUE;
        if (FAILED(args->get_NavigationId(&id))) {
            return;
        }
        const auto found = navigations_.find(id);
        Navigation navigation;
        if (found != navigations_.end()) {
            navigation = std::move(found->second);
            navigations_.erase(found);
        }
        if (FAILED(args->get_IsSuccess(&success)) || success) {
            return;
        }
        FailedLoad load;
        load.address = navigation.address.empty() ? current_address() : navigation.address;
        load.engine_error_page = navigation.engine_error_page;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        args->get_WebErrorStatus(&status);
        load.error = navigation.certificate_refused ? NavigationError::certificate
                                                    : navigation_error(status);
        ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
        int http_status = 0;
        if (SUCCEEDED(ComPtr<ICoreWebView2NavigationCompletedEventArgs>(args).As(&args2)) &&
            SUCCEEDED(args2->get_HttpStatusCode(&http_status))) {
            load.http_status = http_status;
        }
        events_.load_failed(load);
    }

    // Processes of frames, the GPU and utilities come back by themselves;
    // only the main frame's renderer and the browser take the page along.
    void process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind =
            COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
        if (FAILED(args->get_ProcessFailedKind(&kind))) {
            return;
        }
        switch (kind) {
            case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                navigations_.clear();
                events_.process_failed(ProcessFailure::browser_process);
                break;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                events_.process_failed(ProcessFailure::page_process);
                break;
            default:
                break;
        }
    }

    void frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
        ComPtr<ICoreWebView2Frame> frame;
        ComPtr<ICoreWebView2Frame3> frame3;
        if (FAILED(args->get_Frame(&frame)) || !frame || FAILED(frame.As(&frame3))) {
            return;
        }
        EventRegistrationToken token{};
        // Frames inside frames, where the runtime reports them.
        ComPtr<ICoreWebView2Frame7> frame7;
        if (SUCCEEDED(frame.As(&frame7))) {
            frame7->add_FrameCreated(
                Callback<ICoreWebView2FrameChildFrameCreatedEventHandler>(
                    [this](ICoreWebView2Frame*,
                           ICoreWebView2FrameCreatedEventArgs* child) noexcept -> HRESULT {
                        frame_created(child);
                        return S_OK;
                    })
                    .Get(),
                &token);
        }
        frame3->add_PermissionRequested(
            Callback<ICoreWebView2FramePermissionRequestedEventHandler>(
                [this](ICoreWebView2Frame*,
                       ICoreWebView2PermissionRequestedEventArgs2* request) noexcept -> HRESULT {
                    request->put_Handled(TRUE);
                    permission_requested(request, false);
                    return S_OK;
                })
                .Get(),
            &token);
    }

    // Denied unless the host says otherwise; the host may answer after the
    // handler has returned (it asks the person outside it), so the request
    // is held by a deferral until then. The answer is never kept in the
    // profile: it stands for this run only.
    void permission_requested(ICoreWebView2PermissionRequestedEventArgs* args, bool top_frame) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
        ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
        if (SUCCEEDED(ComPtr<ICoreWebView2PermissionRequestedEventArgs>(args).As(&args3))) {
            args3->put_SavesInProfile(FALSE);
        }
        PermissionRequest request;
        request.top_frame = top_frame;
        LPWSTR uri = nullptr;
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        if (FAILED(args->get_Uri(&uri)) || FAILED(args->get_PermissionKind(&kind))) {
            CoTaskMemFree(uri);
            return;
        }
        request.address = taken(uri);
        request.kind = permission_kind(kind);
        ComPtr<ICoreWebView2Deferral> deferral;
        if (FAILED(args->GetDeferral(&deferral))) {
            deferral = nullptr;
        }
        ComPtr<ICoreWebView2PermissionRequestedEventArgs> held(args);
        events_.permission_requested(request, [held, deferral](bool allowed) {
            held->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                    : COREWEBVIEW2_PERMISSION_STATE_DENY);
            if (deferral) {
                deferral->Complete();
            }
        });
    }

    // Cancelled unless the host allows it; the asking frame is the main
    // frame when it has no parent.
    void screen_capture_starting(ICoreWebView2ScreenCaptureStartingEventArgs* args) {
        args->put_Cancel(TRUE);
        ComPtr<ICoreWebView2FrameInfo> frame;
        ComPtr<ICoreWebView2FrameInfo2> frame2;
        ComPtr<ICoreWebView2FrameInfo> parent;
        LPWSTR source = nullptr;
        if (FAILED(args->get_OriginalSourceFrameInfo(&frame)) || !frame ||
            FAILED(frame.As(&frame2)) || FAILED(frame2->get_ParentFrameInfo(&parent)) ||
            FAILED(frame->get_Source(&source))) {
            CoTaskMemFree(source);
            return;
        }
        PermissionRequest request;
        request.kind = PermissionKind::display_capture;
        request.address = taken(source);
        request.top_frame = !parent;
        ComPtr<ICoreWebView2Deferral> deferral;
        if (FAILED(args->GetDeferral(&deferral))) {
            deferral = nullptr;
        }
        ComPtr<ICoreWebView2ScreenCaptureStartingEventArgs> held(args);
        events_.permission_requested(request, [held, deferral](bool allowed) {
            held->put_Cancel(allowed ? FALSE : TRUE);
            if (deferral) {
                deferral->Complete();
            }
        });
    }

    // Handled: the engine shows no download dialog either.
    void download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
        ComPtr<ICoreWebView2DownloadOperation> download;
        LPWSTR uri = nullptr;
        std::string address;
        if (SUCCEEDED(args->get_DownloadOperation(&download)) && download &&
            SUCCEEDED(download->get_Uri(&uri))) {
            address = taken(uri);
        }
        if (!events_.download_starting(address)) {
            args->put_Cancel(TRUE);
        }
        args->put_Handled(TRUE);
    }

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
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
    std::map<UINT64, Navigation> navigations_;
    // Completions that arrive after the engine has gone find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<WebEngine> start_web_engine(HWND parent, EngineOptions options, EngineEvents events,
                                            EngineStartError& error) {
    // Without the runtime WebView2 cannot start at all; nothing else stands in.
    LPWSTR version = nullptr;
    const HRESULT found = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    const bool installed = SUCCEEDED(found) && version != nullptr;
    CoTaskMemFree(version);
    if (!installed) {
        error.error = failure("the WebView2 runtime is not installed", found);
        error.runtime_missing = true;
        return nullptr;
    }
    // WebView2 runs its callbacks on this thread, which must be a
    // single-threaded apartment.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment)) {
        error.error = failure("the UI thread cannot host WebView2", apartment);
        return nullptr;
    }
    auto engine = std::make_unique<WebView2Engine>(parent, std::move(options), std::move(events));
    if (const HRESULT started = engine->start(); FAILED(started)) {
        error.error = failure("the WebView2 environment could not be created", started);
        // The runtime went between the check and the start.
        error.runtime_missing = started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return engine;
}

}  // namespace vantrel::shell::platform
