// What happens to the page in WebView2: its messages, new windows,
// navigations and their failures, failed processes and downloads, each
// reported to the host.
#include "shell/platform/windows/webview2_engine.hpp"

namespace vantrel::shell::platform::webview2 {

namespace {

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

}  // namespace

HRESULT WebView2Engine::add_handlers() {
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
    // No window opens here, and the host decides where the address goes.
    // Handled without a NewWindow, the page's window.open gets a window
    // object that loads nothing, not null ("NewWindowRequestedEventArgs.
    // Handled", WebView2 Win32 reference).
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
                    // The new document has committed, before any of its
                    // content, and only for a new document ("ContentLoading",
                    // WebView2 Win32 reference): the one before is gone.
                    events_.document_replaced();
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
        result = add_permission_handlers();
    }
    ComPtr<ICoreWebView2_4> view4;
    if (SUCCEEDED(result)) {
        result = view_.As(&view4);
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
            options_.ignore_tls_errors ? COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW
                                       : COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL;
        result = view14->add_ServerCertificateErrorDetected(
            Callback<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                [this, action](ICoreWebView2*,
                               ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) noexcept
                -> HRESULT {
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
    // Tab or Shift+Tab past the page's last or first element: the focus
    // stays in the page, at its other end, instead of moving to the empty
    // parent window ("ICoreWebView2Controller::add_MoveFocusRequested").
    // MoveFocus runs from the queue, after this handler has returned.
    if (SUCCEEDED(result)) {
        result = controller_->add_MoveFocusRequested(
            Callback<ICoreWebView2MoveFocusRequestedEventHandler>(
                [this, alive = alive_](
                    ICoreWebView2Controller*,
                    ICoreWebView2MoveFocusRequestedEventArgs* args) noexcept -> HRESULT {
                    COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
                    args->get_Reason(&reason);
                    events_.post([this, alive, reason] {
                        if (*alive && controller_) {
                            controller_->MoveFocus(reason);
                        }
                    });
                    return args->put_Handled(TRUE);
                })
                .Get(),
            &token);
    }
    return result;
}

// Cancels a navigation of the page or of a frame that the window never
// makes: a local file, or back and forward to another document. The
// address of one that goes ahead; empty for one cancelled.
std::string WebView2Engine::refused_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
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

void WebView2Engine::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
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
    load.error =
        navigation.certificate_refused ? NavigationError::certificate : navigation_error(status);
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
void WebView2Engine::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) {
        return;
    }
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            navigations_.clear();
            events_.process_failed(ProcessFailure::browser_process);
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            events_.process_failed(ProcessFailure::page_process);
            break;
        // "will continue to be raised every few seconds until the renderer
        // process has become responsive again" (COREWEBVIEW2_PROCESS_FAILED_KIND,
        // WebView2 Win32 reference): the process has not ended, and no event
        // says when it answers again; the host asks the page (ask_page).
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            events_.process_failed(ProcessFailure::page_not_answering);
            break;
        default:
            break;
    }
}

// The completion comes once the main frame's renderer has run the script;
// one that does not answer runs nothing. Only a success counts: a failure
// says nothing of the page ("ICoreWebView2::ExecuteScript", WebView2 Win32
// reference).
void WebView2Engine::ask_page(std::function<void()> answered) {
    if (!view_) {
        return;
    }
    view_->ExecuteScript(L"0", Callback<ICoreWebView2ExecuteScriptCompletedHandler>(
                                   [alive = alive_, answered = std::move(answered)](
                                       HRESULT result, LPCWSTR) noexcept -> HRESULT {
                                       if (*alive && SUCCEEDED(result)) {
                                           answered();
                                       }
                                       return S_OK;
                                   })
                                   .Get());
}

// WebView2 has no call that ends a renderer. The main frame's renderer is
// the one whose AssociatedFrameInfos hold the main frame
// (ICoreWebView2Environment13::GetProcessExtendedInfos); once it is ended,
// ProcessFailed reports RENDER_PROCESS_EXITED as for any other end. Where
// it cannot be found or ended, the end is reported all the same, and the
// host's reload navigates away from the hung document ("reload the page, or
// navigate away", COREWEBVIEW2_PROCESS_FAILED_KIND).
void WebView2Engine::end_page_process() {
    ComPtr<ICoreWebView2Environment13> environment13;
    if (!environment_ || FAILED(environment_.As(&environment13)) ||
        FAILED(environment13->GetProcessExtendedInfos(
            Callback<ICoreWebView2GetProcessExtendedInfosCompletedHandler>(
                [this, alive = alive_](
                    HRESULT result,
                    ICoreWebView2ProcessExtendedInfoCollection* infos) noexcept -> HRESULT {
                    if (*alive) {
                        end_main_frame_process(result, infos);
                    }
                    return S_OK;
                })
                .Get()))) {
        report_page_process_ended();
    }
}

namespace {

bool holds_main_frame(ICoreWebView2ProcessExtendedInfo* info) {
    ComPtr<ICoreWebView2FrameInfoCollection> frames;
    ComPtr<ICoreWebView2FrameInfoCollectionIterator> frame;
    if (FAILED(info->get_AssociatedFrameInfos(&frames)) || !frames ||
        FAILED(frames->GetIterator(&frame)) || !frame) {
        return false;
    }
    BOOL more = FALSE;
    while (SUCCEEDED(frame->get_HasCurrent(&more)) && more) {
        ComPtr<ICoreWebView2FrameInfo> current;
        ComPtr<ICoreWebView2FrameInfo2> current2;
        COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
        if (SUCCEEDED(frame->GetCurrent(&current)) && current && SUCCEEDED(current.As(&current2)) &&
            SUCCEEDED(current2->get_FrameKind(&kind)) &&
            kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME) {
            return true;
        }
        if (FAILED(frame->MoveNext(&more))) {
            break;
        }
    }
    return false;
}

}  // namespace

void WebView2Engine::end_main_frame_process(HRESULT result,
                                            ICoreWebView2ProcessExtendedInfoCollection* infos) {
    UINT count = 0;
    if (SUCCEEDED(result) && infos != nullptr && SUCCEEDED(infos->get_Count(&count))) {
        for (UINT index = 0; index < count; ++index) {
            ComPtr<ICoreWebView2ProcessExtendedInfo> info;
            ComPtr<ICoreWebView2ProcessInfo> process;
            COREWEBVIEW2_PROCESS_KIND kind = COREWEBVIEW2_PROCESS_KIND_BROWSER;
            INT32 pid = 0;
            if (FAILED(infos->GetValueAtIndex(index, &info)) || !info ||
                FAILED(info->get_ProcessInfo(&process)) || !process ||
                FAILED(process->get_Kind(&kind)) || kind != COREWEBVIEW2_PROCESS_KIND_RENDERER ||
                !holds_main_frame(info.Get()) || FAILED(process->get_ProcessId(&pid))) {
                continue;
            }
            HANDLE handle = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
            const bool ended = handle != nullptr && TerminateProcess(handle, 1) != 0;
            if (handle != nullptr) {
                CloseHandle(handle);
            }
            if (ended) {
                return;  // ProcessFailed tells the host
            }
        }
    }
    report_page_process_ended();
}

void WebView2Engine::report_page_process_ended() {
    events_.post([this, alive = alive_] {
        if (*alive) {
            events_.process_failed(ProcessFailure::page_process);
        }
    });
}

// Handled: the engine shows no download dialog either.
void WebView2Engine::download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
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

}  // namespace vantrel::shell::platform::webview2
