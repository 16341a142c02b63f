#pragma once

// The seam between the Win32 host and the web engine inside its window:
// WebView2 in the product (webview2_engine.cpp), a stand-in where its SDK
// cannot be had (stand_in_engine.cpp). CMake picks one.
//
// The engine reports what happens to the page and carries out what the
// host decides; the decisions themselves are the host's, so that they run
// under the stand-in too.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/access/media_permission.hpp"
#include "shell/host/host.hpp"
#include "shell/platform/windows/engine_options.hpp"

namespace vantrel::shell::platform {

enum class ProcessFailure {
    // The process that renders the main frame ended: the document is gone,
    // the web view is still there.
    page_process,
    // The process that renders the main frame does not answer; the engine
    // may repeat this report while it lasts, and never says when the process
    // answers again. The document is still there.
    page_not_answering,
    // The engine's browser process ended: the whole web view is gone.
    browser_process,
};

// A permission the page asks for: the kind, the address of the asking
// document, and whether that document is the top frame's.
struct PermissionRequest {
    PermissionKind kind = PermissionKind::other;
    std::string address;
    bool top_frame = false;
};

// Why a web engine could not start at all.
struct EngineStartError {
    std::string error;
    // No engine runtime on the machine, as opposed to one that failed.
    bool runtime_missing = false;
};

struct EngineEvents {
    // UI thread: one message from the top document's bridge.
    std::function<void(const PageMessage&)> receive;
    // UI thread, once: the web view exists and is loading the page.
    std::function<void()> started;
    // UI thread: the web view could not be created after all.
    std::function<void(const EngineStartError& error)> failed;
    // Any thread: runs work on the UI thread; false once the loop has ended.
    std::function<bool(std::function<void()>)> post;
    // UI thread: a process of the web view failed or does not answer
    // (never before `started` for the browser process).
    std::function<void(ProcessFailure)> process_failed;
    // UI thread: a navigation of the main frame ended without its document.
    std::function<void(const FailedLoad&)> load_failed;
    // UI thread: a new document took the main frame's place (a navigation,
    // a reload or the error page committed); the one before is gone, and
    // with it whatever it captured. Same-document navigations are none.
    std::function<void()> document_replaced;
    // UI thread: a download of `address` is starting; the engine cancels it
    // unless this says yes. Nothing is written before the answer.
    std::function<bool(const std::string& address)> download_starting;
    // UI thread: the page asked for a new window on `address`, on a click
    // or key press of the person's (`by_person`) or by itself. The engine
    // opens none; what the page's `window.open` gets is the engine's (null
    // on WebKitGTK, a window object that leads nowhere on WebView2).
    std::function<void(const std::string& address, bool by_person)> new_window_requested;
    // UI thread: the page asks for a permission. The engine holds the
    // request until `answer` is called, once, on the UI thread, perhaps
    // after this has returned.
    std::function<void(const PermissionRequest&, std::function<void(bool allowed)> answer)>
        permission_requested;
    // UI thread: the engine's own processes from which all its others
    // descend (WebView2: the browser process), once the web view exists.
    // The host reads each one's start time and executable then, while it runs.
    std::function<void(std::vector<std::uint32_t> root_pids)> roots_known;
};

class WebEngine {
  public:
    virtual ~WebEngine() = default;
    // The part of the parent's client area the page fills, in physical pixels.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void parent_moved() = 0;
    virtual void take_focus() = 0;
    // The address of the document the main frame shows, not that of a
    // navigation still loading; empty before the web view exists.
    virtual std::string current_address() const = 0;
    // Runs script in the current top document (the bridge's world).
    virtual void run_script(const std::string& script) = 0;
    // Loads the main frame's document again.
    virtual void reload() = 0;
    // Ends the main frame's process, which no longer answers. Its end comes
    // back as a `page_process` failure, also where the engine cannot end
    // the process itself.
    virtual void end_page_process() = 0;
    // Has the main frame's document run a trivial script: `answered` runs on
    // the UI thread once it has, and never where it does not (a process that
    // does not answer) or cannot.
    virtual void ask_page(std::function<void()> answered) = 0;
    // Puts this page in place of the document, with no address of the
    // page's origin, so that it reaches no command.
    virtual void show_error_page(const std::string& html) = 0;
};

// UI thread: starts creating the web view inside `parent`, which is shown.
// Nothing, with `error` filled, when the engine cannot start at all; a
// later failure comes through `events.failed`, never after
// `events.started`.
std::unique_ptr<WebEngine> start_web_engine(HWND parent, EngineOptions options, EngineEvents events,
                                            EngineStartError& error);

}  // namespace vantrel::shell::platform
