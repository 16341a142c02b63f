/*
 * Builds the main frame and its web view from a WindowConfig. It derives the frame style from the
 * config flags, turns the RGBA icon into a wxIcon, and creates the view on a blank page. It then
 * binds the navigation and destroy handlers, attaches frame and view to the host, and hands the
 * view to the platform with the resolved page address. Last it places and shows the frame. It
 * returns false with error filled when no web view backend exists or the view cannot be made,
 * destroying the frame it had created.
 */
#include "shell/main_window.hpp"

#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <cstdlib>
#include <cstring>

#include "config/url.hpp"
#include "shell/web_view_platform.hpp"

namespace vantrel::shell {

namespace {

long frame_style(const WindowConfig& window) {
    // A window without decorations gets no border in place of a caption; each other flag adds one
    // style bit.
    long style = wxSYSTEM_MENU | wxCLIP_CHILDREN;
    if (window.decorations) {
        style |= wxCAPTION;
    } else {
        style |= wxBORDER_NONE;
    }
    if (window.resizable) {
        style |= wxRESIZE_BORDER;
    }
    if (window.maximizable) {
        style |= wxMAXIMIZE_BOX;
    }
    if (window.minimizable) {
        style |= wxMINIMIZE_BOX;
    }
    if (window.closable) {
        style |= wxCLOSE_BOX;
    }
    if (window.always_on_top) {
        style |= wxSTAY_ON_TOP;
    }
    if (window.skip_taskbar) {
        style |= wxFRAME_NO_TASKBAR;
    }
    return style;
}

wxIcon icon_from(const WindowIcon& icon) {
    // The product is taken in size_t, so large sides do not overflow int.
    const auto pixels =
        static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    // A 16 by 16 icon needs exactly 1024 bytes; any other length, or a side of zero or less, gives
    // an empty icon, which the caller skips.
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != pixels * 4) {
        return wxIcon();
    }
    // wxImage takes ownership of malloc'ed buffers.
    auto* rgb = static_cast<unsigned char*>(std::malloc(pixels * 3));
    auto* alpha = static_cast<unsigned char*>(std::malloc(pixels));
    for (std::size_t i = 0; i < pixels; ++i) {
        // Each 4-byte pixel is split: the first three bytes go to rgb, the fourth to alpha.
        std::memcpy(rgb + i * 3, icon.rgba.data() + i * 4, 3);
        alpha[i] = icon.rgba[i * 4 + 3];
    }
    wxImage image(icon.width, icon.height, rgb, alpha);
    wxIcon result;
    result.CopyFromBitmap(wxBitmap(image));
    return result;
}

bool is_file_address(const wxString& url) {
    return url.Lower().StartsWith("file:");
}

}  // namespace

bool open_main_window(const AppConfig& config, const WindowConfig& window, WindowHost& host,
                      PageBridge& bridge, std::string& error) {
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        error = "no web view is available on this system";
        return false;
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(window.title),
                              wxDefaultPosition, wxDefaultSize, frame_style(window));
    if (const wxIcon icon = icon_from(window.icon); icon.IsOk()) {
        frame->SetIcon(icon);
    }

    wxWebView* view = wxWebView::New(wxWebViewBackendDefault);
    if (view == nullptr) {
        // The frame is not shown yet, so it is destroyed to leave no window behind.
        frame->Destroy();
        error = "the web view could not be created";
        return false;
    }
    // Set before Create, so that the web view starts with it.
    if (!window.user_agent.empty()) {
        view->SetUserAgent(wxString::FromUTF8(window.user_agent));
    }
    // A blank first page, so that everything below is in place before the
    // application's page starts loading.
    if (!view->Create(frame, wxID_ANY, "about:blank")) {
        frame->Destroy();
        error = "the web view could not be created";
        return false;
    }
    view->EnableAccessToDevTools(window.developer_tools);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    // The configured size is in device-independent units, converted to pixels for the client area,
    // not the outer frame.
    frame->SetClientSize(
        frame->FromDIP(wxSize(static_cast<int>(window.width), static_cast<int>(window.height))));

    // Only file: addresses are vetoed, and only when the shell handles drops; the check ignores
    // case.
    view->Bind(wxEVT_WEBVIEW_NAVIGATING,
               [file_drop = window.file_drop_handled_by_shell](wxWebViewEvent& event) {
                   // A file dropped on the window must not replace the page.
                   if (file_drop && is_file_address(event.GetURL())) {
                       event.Veto();
                   }
               });
    view->Bind(wxEVT_WEBVIEW_NEWWINDOW, [](wxWebViewEvent& event) {
        // window.open and target=_blank open nothing.
        event.Veto();
    });
    // Every completed navigation tells the bridge a new document is in place; bridge and host are
    // captured by reference, so they must outlive the frame.
    view->Bind(wxEVT_WEBVIEW_NAVIGATED, [&bridge](wxWebViewEvent&) { bridge.on_new_document(); });
    frame->Bind(wxEVT_DESTROY, [&host, frame](wxWindowDestroyEvent& event) {
        // The destroy event can also come from a child window; only the frame's own destruction
        // detaches the host.
        if (event.GetEventObject() == frame) {
            host.detach();
        }
        // Skip lets other handlers see the destroy event too.
        event.Skip();
    });

    host.attach(*frame, *view);
    platform::configure_web_view(
        *view, config, window,
        [&bridge](const PageMessage& message) { bridge.on_page_message(message); },
        config::resolve_app_url(config.frontend.url, window.url));

    // Placement is applied before the frame is shown.
    if (window.centred) {
        frame->Centre();
    }
    if (window.maximized) {
        frame->Maximize();
    }
    if (window.fullscreen) {
        frame->ShowFullScreen(true);
    }
    if (window.visible) {
        frame->Show();
        // Focus is given only to a visible window.
        if (window.focus) {
            frame->Raise();
            view->SetFocus();
        }
    }
    return true;
}

}  // namespace vantrel::shell
