#pragma once

// The seam between the Win32 host and the web engine inside its window:
// WebView2 in the product (webview2_engine.cpp), a stand-in where its SDK
// cannot be had (stand_in_engine.cpp). CMake picks one.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/host/host.hpp"
#include "shell/platform/windows/engine_options.hpp"

namespace vantrel::shell::platform {

struct EngineEvents {
    // UI thread: one message from the top document's bridge.
    std::function<void(const PageMessage&)> receive;
    // UI thread, once: the web view exists and is loading the page.
    std::function<void()> started;
    // UI thread: the web view could not be created after all.
    std::function<void(const std::string& error)> failed;
    // Any thread: runs work on the UI thread; false once the loop has ended.
    std::function<bool(std::function<void()>)> post;
};

class WebEngine {
  public:
    virtual ~WebEngine() = default;
    // The part of the parent's client area the page fills, in physical pixels.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void parent_moved() = 0;
    virtual void take_focus() = 0;
    // The main frame's address; empty before the web view exists.
    virtual std::string current_address() const = 0;
    // Runs script in the current top document (the bridge's world).
    virtual void run_script(const std::string& script) = 0;
};

// UI thread: starts creating the web view inside `parent`, which is shown.
// Nothing, with `error` filled, when the engine cannot start at all (no
// runtime); a later failure comes through `events.failed`, never after
// `events.started`.
std::unique_ptr<WebEngine> start_web_engine(HWND parent, EngineOptions options, EngineEvents events,
                                            std::string& error);

}  // namespace vantrel::shell::platform
