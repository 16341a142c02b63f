#pragma once

// The one seam between the portable shell and a system's window toolkit
// and web engine: GTK and WebKitGTK on Linux (platform/linux/), Win32 and
// a web engine behind its own seam on Windows (platform/windows/).
// Everything else of the shell (the bridge, the access decision, the event
// relay, the worker, fatal errors, the start-up order) is portable and
// reaches the system only through this interface.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app/app_config.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "watch/engine_processes.hpp"
#include "watch/process_key.hpp"

namespace vantrel::shell {

struct PixelSize {
    int width = 0;
    int height = 0;
};

struct PixelPoint {
    int x = 0;
    int y = 0;
};

// One monitor, in physical pixels.
struct MonitorInfo {
    std::string name;  // empty when the system gives none
    PixelPoint position;
    PixelSize size;
    double scale_factor = 1.0;
};

struct WindowFlags {
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool focused = false;
    bool visible = false;
};

// What the host needs to show the page with the bridge in place.
struct PageSetup {
    // The absolute address the window opens.
    std::string start_url;
    // The frontend origin as `location.origin` writes it; the bridge
    // script delivers events only while the document has this origin.
    std::string own_origin;
    // UI thread: one message from the bridge script of the top document,
    // with the sending document's address as the engine knows it.
    std::function<void(const PageMessage&)> receive;
    // UI thread, once: the window is shown and its web view exists. The
    // setup hook runs from here, so a web view that fails to start before
    // this point ends the process before the hook.
    std::function<void()> ready;
    // UI thread: the page's web process ended, or did not answer for 10 s,
    // after `ready`; the host has started reloading the page. Before `ready`
    // the host takes the start-failure path instead (message box, status 5).
    std::function<void()> page_lost;
    // UI thread: the engine's root processes became known (called again when
    // the engine is created anew); each with everything that descends from it
    // is the engine's, which the watch never reports. Each root with its
    // start time where it could be read, and the folder of their executables
    // (WebView2: the runtime's), empty where it could not.
    std::function<void(std::vector<ProcessKey> roots, std::string executable_folder)>
        engine_started;
    // UI thread: the page started or stopped using the microphone or the
    // camera (muted still counts as using); where the engine tells it.
    std::function<void(bool records_audio, bool uses_camera)> page_capture;
};

// One window with a web view, and the event loop that drives it. All
// members but post() run on the UI thread, the thread that created the host.
class Host {
  public:
    virtual ~Host() = default;

    // Creates and shows the configured window, creates its web view with
    // the window's settings and the bridge scripts at document start in the
    // top frame only, and starts loading the page. Returns an error text
    // when the window or the web view cannot be created; a failure that
    // the engine reports later, before `ready`, takes the start-failure path.
    virtual std::optional<std::string> open_window(const AppConfig& config,
                                                   const WindowConfig& window, PageSetup setup) = 0;

    // Runs the event loop until the main window is closed; returns the
    // loop's exit status. Afterwards post() refuses all work.
    virtual int run_loop() = 0;

    // Any thread: queues work for the UI thread without waiting. False once
    // the loop has ended; the work is then dropped.
    virtual bool post(std::function<void()> work) = 0;

    // Closes the main window as its close button does, which ends the loop.
    virtual void close_window() = 0;

    // The address of the document that the main frame shows, not that of a
    // navigation still loading; empty when the window is gone.
    virtual std::string main_frame_url() const = 0;

    // Runs a script in the bridge's world of the current top document.
    virtual void run_bridge_script(const std::string& script) = 0;

    // Window queries; sizes and positions are physical pixels.
    virtual std::string title() const = 0;
    virtual PixelSize inner_size() const = 0;
    virtual PixelSize outer_size() const = 0;
    virtual PixelPoint position() const = 0;
    virtual WindowFlags flags() const = 0;
    virtual double scale_factor() const = 0;
    virtual std::vector<MonitorInfo> monitors() const = 0;
    // The index in monitors() of the monitor that shows most of the window.
    virtual std::optional<std::size_t> current_monitor() const = 0;
    virtual void toggle_maximize() = 0;
};

// The engine's processes before the engine has named any through
// engine_started: those of its helper programs that this one starts
// (WebKitGTK's web and network processes, by their folder; WebView2's, by the
// runtime's executable name until its first browser process is known).
EngineProcesses engine_processes_before_start();

// The host of the system this build is for. Starts the toolkit with the
// application's identity; returns nothing, with `error` filled, when the
// toolkit cannot start (no display).
std::unique_ptr<Host> create_host(const AppIdentity& identity, std::string& error);

}  // namespace vantrel::shell
