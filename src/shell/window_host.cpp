/*
 * Gives the bridge non-owning pointers to the frame and the web view, set by attach and cleared by
 * detach. Each request checks those pointers, so after detach a request gets an empty URL, a
 * dropped script or an error reply. post_to_ui queues work on the toolkit's thread with CallAfter
 * while loop_running_ is true. After end_loop every post returns false.
 */
#include "shell/window_host.hpp"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/webview.h>

#include "shell/web_view_platform.hpp"
#include "shell/window_queries.hpp"

namespace vantrel::shell {

void WindowHost::attach(wxTopLevelWindow& frame, wxWebView& view) {
    frame_ = &frame;
    view_ = &view;
}

void WindowHost::detach() {
    frame_ = nullptr;
    view_ = nullptr;
}

void WindowHost::end_loop() {
    loop_running_.store(false);
}

std::string WindowHost::main_frame_url() const {
    // With no view attached, the URL is an empty string.
    return view_ == nullptr ? std::string() : view_->GetCurrentURL().utf8_string();
}

void WindowHost::run_bridge_script(const std::string& script) {
    if (view_ != nullptr) {
        platform::run_in_bridge_world(*view_, script);
    }
}

CommandReply WindowHost::window_operation(PageOperation operation, const Json& args) {
    if (frame_ == nullptr) {
        return CommandReply::error("the window is closed");
    }
    return perform_window_operation(*frame_, operation, args);
}

bool WindowHost::post_to_ui(std::function<void()> work) {
    wxApp* app = wxTheApp;
    // wxTheApp is null when no application object exists, and then nothing can be queued.
    if (!loop_running_.load() || app == nullptr) {
        return false;
    }
    // CallAfter queues an event, which wxWidgets allows from any thread.
    app->CallAfter([work = std::move(work)] { work(); });
    return true;
}

}  // namespace vantrel::shell
