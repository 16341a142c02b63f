// Permissions and screen capture in WebView2: each request held by a
// deferral until the host has answered it.
#include "shell/platform/windows/webview2_engine.hpp"

namespace vantrel::shell::platform::webview2 {

namespace {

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

}  // namespace

HRESULT WebView2Engine::add_permission_handlers() {
    EventRegistrationToken token{};
    HRESULT result = view_->add_PermissionRequested(
        Callback<ICoreWebView2PermissionRequestedEventHandler>(
            [this](ICoreWebView2*,
                   ICoreWebView2PermissionRequestedEventArgs* args) noexcept -> HRESULT {
                permission_requested(args, true);
                return S_OK;
            })
            .Get(),
        &token);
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
    return result;
}

void WebView2Engine::frame_created(ICoreWebView2FrameCreatedEventArgs* args) {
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
    refuse_frame_screen_capture(frame.Get());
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
void WebView2Engine::permission_requested(ICoreWebView2PermissionRequestedEventArgs* args,
                                          bool top_frame) {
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

// The web view's own event: cancelled unless the host allows it. Every
// frame's request is refused on its frame object (frame_created), so what
// reaches this event is the main frame's; the event's source says so too.
// A missing parent proves nothing: ICoreWebView2FrameInfo2's ParentFrameInfo
// "will only be populated when obtained via" AssociatedFrameInfos.
void WebView2Engine::screen_capture_starting(ICoreWebView2ScreenCaptureStartingEventArgs* args) {
    args->put_Cancel(TRUE);
    ComPtr<ICoreWebView2FrameInfo> frame;
    ComPtr<ICoreWebView2FrameInfo2> frame2;
    COREWEBVIEW2_FRAME_KIND kind = COREWEBVIEW2_FRAME_KIND_UNKNOWN;
    LPWSTR source = nullptr;
    if (FAILED(args->get_OriginalSourceFrameInfo(&frame)) || !frame || FAILED(frame.As(&frame2)) ||
        FAILED(frame2->get_FrameKind(&kind)) || FAILED(frame->get_Source(&source))) {
        CoTaskMemFree(source);
        return;
    }
    PermissionRequest request;
    request.kind = PermissionKind::display_capture;
    request.address = taken(source);
    request.top_frame = kind == COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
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

// A frame never captures the screen. Handled, the request does not go on
// to the web view's own event ("ICoreWebView2Frame6::add_ScreenCaptureStarting").
void WebView2Engine::refuse_frame_screen_capture(ICoreWebView2Frame* frame) {
    ComPtr<ICoreWebView2Frame6> frame6;
    EventRegistrationToken token{};
    if (FAILED(ComPtr<ICoreWebView2Frame>(frame).As(&frame6))) {
        return;  // older runtimes: their frames' requests reach the web view's event
    }
    frame6->add_ScreenCaptureStarting(
        Callback<ICoreWebView2FrameScreenCaptureStartingEventHandler>(
            [](ICoreWebView2Frame*,
               ICoreWebView2ScreenCaptureStartingEventArgs* args) noexcept -> HRESULT {
                args->put_Cancel(TRUE);
                return args->put_Handled(TRUE);
            })
            .Get(),
        &token);
}

}  // namespace vantrel::shell::platform::webview2
