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
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            events_.process_failed(ProcessFailure::page_process);
            break;
        default:
            break;
    }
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
