#pragma once

// The Win32 host's answers to what its web engine reports: it creates the
// engine, decides what a failed process, a failed load, a new window or a
// permission request leads to, and has the engine carry it out. Nothing
// modal or pumping runs inside an engine's handler: such work goes to the
// host's queue and runs after the handler has returned.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/app_config.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/host/host.hpp"
#include "shell/host/reload_limiter.hpp"
#include "shell/host/unresponsive_page.hpp"
#include "shell/platform/windows/engine_options.hpp"
#include "shell/platform/windows/host_system_calls.hpp"
#include "shell/platform/windows/media_consent_dialog.hpp"
#include "shell/platform/windows/web_engine.hpp"

namespace vantrel::shell::platform {

// What the window gives the supervisor.
struct SupervisedWindow {
    HWND window = nullptr;
    // Receives the supervisor's timers (WM_TIMER, ids below), which the
    // window hands to on_timer().
    HWND timer_window = nullptr;
    // Any thread: runs work on the UI thread; false once the loop has ended.
    std::function<bool(std::function<void()>)> post;
    // Refuses and drops all queued work: the process is about to end.
    std::function<void()> stop_work;
    HostSystemCalls calls;
};

inline constexpr UINT_PTR RECOVERY_TIMER = 1;
inline constexpr UINT_PTR START_TIMER = 2;
inline constexpr UINT_PTR UNRESPONSIVE_TIMER = 3;

// How long a web view may take to start or fail. WebView2Feedback #920:
// the controller's completion never comes while another process holds
// the user data folder, which would leave a blank window for good.
inline constexpr std::chrono::milliseconds START_LIMIT{30000};

class EngineSupervisor {
  public:
    EngineSupervisor(SupervisedWindow window, const AppConfig& config,
                     const WindowConfig& window_config, PageSetup page);

    // Creates the first web view. An engine that cannot start at all ends
    // the process through the start-failure path.
    void start();

    // The engine, once created, while the window lives; null otherwise.
    WebEngine* engine() const { return engine_.get(); }

    void on_timer(UINT_PTR timer);
    void resize();
    void take_focus();
    void parent_moved();
    // WM_DESTROY: the engine goes with its window.
    void window_destroyed();

  private:
    enum class Recovery { none, reload, recreate };

    std::unique_ptr<WebEngine> new_engine(EngineStartError& error);
    void engine_started();
    void roots_known(const std::vector<std::uint32_t>& pids);
    void process_failed(ProcessFailure failure);
    void page_not_answering();
    void judge_page();
    void start_timed_out();
    void recover();
    void load_failed(const FailedLoad& load);
    void page_granted(PermissionKind kind, std::uint64_t document);
    void page_document_gone();
    void show_error_page(const FailedLoad& load);
    void open_in_browser(const std::string& address);
    // Lets `timer` call on_timer() once, `delay` from now (clamped to what
    // SetTimer takes); posted at once where no timer can be had.
    void set_timer(UINT_PTR timer, std::chrono::milliseconds delay);
    [[noreturn]] void end_start(StartFailure failure, const std::string& detail);
    void post_start_failure(StartFailure failure, std::string detail);

    SupervisedWindow window_;
    std::filesystem::path log_file_;
    EngineOptions options_;
    MediaConsentDialog consent_;
    std::function<void(const PageMessage&)> receive_;
    std::function<void()> ready_;
    std::function<void()> page_lost_;
    decltype(PageSetup::engine_started) engine_roots_;
    decltype(PageSetup::page_capture) page_capture_;
    // The main frame's documents so far, so that an answer that comes after
    // its document has gone grants nothing; and what the current one was
    // allowed to capture.
    std::uint64_t document_ = 0;
    bool page_audio_ = false;
    bool page_camera_ = false;
    bool page_ready_ = false;
    bool engine_exists_ = false;
    ReloadLimiter limiter_;
    Recovery recovery_ = Recovery::none;
    UnresponsivePage unresponsive_;
    std::unique_ptr<WebEngine> engine_;
};

}  // namespace vantrel::shell::platform
