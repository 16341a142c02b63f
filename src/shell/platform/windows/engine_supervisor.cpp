// The Win32 host's answers to its web engine's reports, and the
// start-failure path of the Windows program.
#include "shell/platform/windows/engine_supervisor.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/host/load_error_page.hpp"
#include "shell/platform/windows/win32_text.hpp"
#include "watch/diagnostics.hpp"
#include "watch/engine_set.hpp"
#include "watch/readings.hpp"

namespace vantrel::shell::platform {

namespace {

// The message box of a failed start: the text and OK, in front.
void show_start_failure(const StartFailureMessage& message) {
    const std::wstring title = to_wide(message.title);
    const std::wstring text = to_wide(message.text);
    MessageBoxW(nullptr, text.c_str(), title.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace

EngineSupervisor::EngineSupervisor(SupervisedWindow window, const AppConfig& config,
                                   const WindowConfig& window_config, PageSetup page)
    : window_(std::move(window)),
      log_file_(log_file_path(config.identity)),
      options_(engine_options(config, window_config, page, local_app_data_folder())),
      consent_(config.frontend.origin, window_.post),
      receive_(std::move(page.receive)),
      ready_(std::move(page.ready)),
      page_lost_(std::move(page.page_lost)),
      engine_roots_(std::move(page.engine_started)),
      page_capture_(std::move(page.page_capture)) {
    consent_.set_owner(window_.window);
}

void EngineSupervisor::start() {
    EngineStartError error;
    engine_ = new_engine(error);
    if (engine_ == nullptr) {
        end_start(
            error.runtime_missing ? StartFailure::engine_missing : StartFailure::engine_failed,
            error.error);
    }
    resize();
}

void EngineSupervisor::on_timer(UINT_PTR timer) {
    // Each of these timers fires once.
    KillTimer(window_.timer_window, timer);
    if (timer == RECOVERY_TIMER) {
        recover();
    } else if (timer == START_TIMER) {
        start_timed_out();
    } else if (timer == UNRESPONSIVE_TIMER) {
        judge_page();
    }
}

void EngineSupervisor::set_timer(UINT_PTR timer, std::chrono::milliseconds delay) {
    const auto wait = static_cast<UINT>(
        std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    if (SetTimer(window_.timer_window, timer, wait, nullptr) == 0) {
        window_.post([this, timer] { on_timer(timer); });
    }
}

void EngineSupervisor::resize() {
    RECT client{};
    if (engine_ != nullptr && window_.window != nullptr && GetClientRect(window_.window, &client)) {
        engine_->set_bounds(client);
    }
}

void EngineSupervisor::take_focus() {
    if (engine_ != nullptr && engine_exists_) {
        engine_->take_focus();
    }
}

void EngineSupervisor::parent_moved() {
    if (engine_ != nullptr) {
        engine_->parent_moved();
    }
}

void EngineSupervisor::window_destroyed() {
    for (UINT_PTR timer : {RECOVERY_TIMER, START_TIMER, UNRESPONSIVE_TIMER}) {
        KillTimer(window_.timer_window, timer);
    }
    engine_exists_ = false;
    engine_.reset();
    window_.window = nullptr;
    consent_.set_owner(nullptr);
}

std::unique_ptr<WebEngine> EngineSupervisor::new_engine(EngineStartError& error) {
    EngineEvents events;
    events.receive = [this](const PageMessage& message) { receive_(message); };
    events.started = [this] { engine_started(); };
    events.failed = [this](const EngineStartError& failure) {
        post_start_failure(
            failure.runtime_missing ? StartFailure::engine_missing : StartFailure::engine_failed,
            "the web view could not be created: " + failure.error);
    };
    events.permission_requested = [this](const PermissionRequest& request,
                                         std::function<void(bool)> answer) {
        consent_.request(request, [this, kind = request.kind, document = document_,
                                   answer = std::move(answer)](bool allowed) {
            // The watch knows before the engine can open the device.
            if (allowed) {
                page_granted(kind, document);
            }
            answer(allowed);
        });
    };
    events.post = window_.post;
    events.process_failed = [this](ProcessFailure failure) { process_failed(failure); };
    events.load_failed = [this](const FailedLoad& load) { load_failed(load); };
    events.document_replaced = [this] { page_document_gone(); };
    // The watch leaves the engine's own processes out of its findings.
    events.roots_known = [this](const std::vector<std::uint32_t>& pids) { roots_known(pids); };
    // Nothing is written to the person's folders.
    events.download_starting = [](const std::string&) { return false; };
    events.new_window_requested = [this](const std::string& address, bool by_person) {
        // A page cannot fill the person's browser on its own. The shell
        // call may show UI or pump messages (COM), which WebView2's
        // threading model does not allow inside an event handler
        // ("Threading model for WebView2 apps": reentrancy), so it runs
        // from the queue, after the handler has returned.
        if (by_person) {
            window_.post([this, address] { open_in_browser(address); });
        }
    };
    std::unique_ptr<WebEngine> engine =
        start_web_engine(window_.window, options_, std::move(events), error);
    if (engine != nullptr) {
        unresponsive_ = UnresponsivePage{};
        unresponsive_.asks_page = true;
        set_timer(START_TIMER, START_LIMIT);
    }
    return engine;
}

// Each root is read while it runs, here on the engine's report: its start
// time tells it from a process given its pid after it has ended, and the
// folder of its executable holds the processes of the engine created next,
// before that one names its own.
void EngineSupervisor::roots_known(const std::vector<std::uint32_t>& pids) {
    if (!engine_roots_) {
        return;
    }
    std::vector<ProcessKey> roots;
    std::string folder;
    for (const std::uint32_t pid : pids) {
        roots.push_back({pid, read_start_time(pid)});
        if (folder.empty()) {
            folder = executable_folder(read_executable_path(pid), PathRules::windows);
        }
    }
    engine_roots_(std::move(roots), std::move(folder));
}

void EngineSupervisor::engine_started() {
    KillTimer(window_.timer_window, START_TIMER);
    engine_exists_ = true;
    resize();
    // A web view created again takes the focus the window already has.
    if (engine_ != nullptr && window_.window != nullptr &&
        GetForegroundWindow() == window_.window) {
        engine_->take_focus();
    }
    // From the running loop, once the window is shown and the web view
    // exists; a web view created again after a failure finds it taken.
    window_.post([this, ready = std::exchange(ready_, nullptr)] {
        page_ready_ = true;
        if (ready) {
            ready();
        }
    });
}

// A failed process takes the document with it. Before `ready` nothing has
// run on the page yet and the start has failed; afterwards the page comes
// back, at most once per MIN_RELOAD_INTERVAL, so that a page that brings its
// process down at once does not keep the machine busy.
void EngineSupervisor::process_failed(ProcessFailure failure) {
    if (failure == ProcessFailure::page_not_answering) {
        page_not_answering();
        return;
    }
    // The process that did not answer is gone, and the document with it.
    page_document_gone();
    note_page_answering(unresponsive_);
    KillTimer(window_.timer_window, UNRESPONSIVE_TIMER);
    const bool browser = failure == ProcessFailure::browser_process;
    if (!page_ready_) {
        if (browser) {
            post_start_failure(StartFailure::engine_failed,
                               "the web view's browser process ended before the page was ready");
        } else {
            post_start_failure(StartFailure::page_process_ended,
                               "the page's web process ended or stopped answering before the "
                               "page was ready");
        }
        return;
    }
    if (recovery_ != Recovery::none) {
        // A reload would find no web view left.
        if (browser) {
            recovery_ = Recovery::recreate;
        }
        return;
    }
    recovery_ = browser ? Recovery::recreate : Recovery::reload;
    if (page_lost_) {
        page_lost_();
    }
    set_timer(RECOVERY_TIMER, limiter_.delay_for_reload(std::chrono::steady_clock::now()));
}

// A few seconds of heavy script or a synchronous request must not cost the
// person the page: it is given up on only once it has not answered for
// UNRESPONSIVE_LIMIT and then not answered the host (unresponsive_page.hpp).
void EngineSupervisor::page_not_answering() {
    // The page is already being brought back.
    if (recovery_ != Recovery::none) {
        return;
    }
    note_page_not_answering(unresponsive_, std::chrono::steady_clock::now());
    judge_page();
}

// WebView2 repeats its report "every few seconds" and never says when the
// page answers again, so at the limit the page is asked to run a trivial
// script, and is recovered only if it has not within ANSWER_LIMIT.
void EngineSupervisor::judge_page() {
    const auto now = std::chrono::steady_clock::now();
    switch (judge_unresponsive_page(unresponsive_, now)) {
        case UnresponsiveVerdict::answering:
            KillTimer(window_.timer_window, UNRESPONSIVE_TIMER);
            return;
        case UnresponsiveVerdict::ask_page:
            if (engine_ != nullptr) {
                engine_->ask_page([this, question = unresponsive_.questions] {
                    note_page_answered(unresponsive_, question);
                    judge_page();
                });
            }
            [[fallthrough]];
        case UnresponsiveVerdict::waiting:
            if (const auto next = next_unresponsive_check(unresponsive_)) {
                // A millisecond late rather than early: judged early, it
                // waits once more.
                set_timer(UNRESPONSIVE_TIMER,
                          std::chrono::ceil<std::chrono::milliseconds>(*next - now) +
                              std::chrono::milliseconds(1));
            }
            return;
        case UnresponsiveVerdict::recover:
            break;
    }
    KillTimer(window_.timer_window, UNRESPONSIVE_TIMER);
    if (!page_ready_) {
        post_start_failure(StartFailure::page_process_ended,
                           "the page's web process did not answer for " +
                               std::to_string((UNRESPONSIVE_LIMIT + ANSWER_LIMIT).count() / 1000) +
                               " s before the page was ready");
        return;
    }
    // Its end comes back as a failed page process: the lost-page path.
    if (engine_ != nullptr) {
        engine_->end_page_process();
    }
}

// Neither started nor failed: before `ready` the start has failed; a web
// view created again after `ready` is tried once more, as after a failed
// browser process.
void EngineSupervisor::start_timed_out() {
    if (engine_exists_ || engine_ == nullptr) {
        return;
    }
    const std::string detail = "the web view neither started nor failed within " +
                               std::to_string(START_LIMIT.count() / 1000) + " s";
    if (!page_ready_) {
        post_start_failure(StartFailure::engine_failed, detail);
        return;
    }
    write_line(detail + "; it is created again");
    process_failed(ProcessFailure::browser_process);
}

void EngineSupervisor::recover() {
    const Recovery recovery = std::exchange(recovery_, Recovery::none);
    if (window_.window == nullptr || engine_ == nullptr) {
        return;
    }
    if (recovery == Recovery::reload) {
        engine_->reload();
    } else if (recovery == Recovery::recreate) {
        engine_exists_ = false;
        engine_.reset();
        EngineStartError error;
        engine_ = new_engine(error);
        if (engine_ == nullptr) {
            fatal_error("the web view could not be created again: " + error.error);
        }
        resize();
    }
}

// WebView2 tells no capture state, only the requests: the page counts as
// capturing a device from the moment the host allows it (only ever to the
// own origin's top frame) until its document goes, whether it opens the
// device or not. Only the engine's own processes are left out meanwhile.
void EngineSupervisor::page_granted(PermissionKind kind, std::uint64_t document) {
    const bool audio = page_audio_ || kind == PermissionKind::microphone;
    const bool camera = page_camera_ || kind == PermissionKind::camera;
    if (document != document_ || (audio == page_audio_ && camera == page_camera_)) {
        return;
    }
    page_audio_ = audio;
    page_camera_ = camera;
    if (page_capture_) {
        page_capture_(audio, camera);
    }
}

// A navigation, a reload, the error page, a lost page process or browser
// process: the document that was allowed to capture is gone.
void EngineSupervisor::page_document_gone() {
    ++document_;
    if (!page_audio_ && !page_camera_) {
        return;
    }
    page_audio_ = false;
    page_camera_ = false;
    if (page_capture_) {
        page_capture_(false, false);
    }
}

void EngineSupervisor::load_failed(const FailedLoad& load) {
    // A navigation started inside the engine's handler would run before
    // the engine has finished with the one that failed; from the queue it
    // comes after.
    window_.post([this, load] { show_error_page(load); });
}

void EngineSupervisor::show_error_page(const FailedLoad& load) {
    // The lost document's own failure: the reload that follows decides.
    if (recovery_ != Recovery::none || engine_ == nullptr || window_.window == nullptr) {
        return;
    }
    if (const auto failure = load_failure_for(load)) {
        engine_->show_error_page(load_error_page(load.address, *failure, options_.start_url));
    }
}

// The page gets no second window of its own; web addresses open in the
// person's browser, everything else goes nowhere.
void EngineSupervisor::open_in_browser(const std::string& address) {
    if (!may_open_in_browser(address)) {
        return;
    }
    const std::wstring file = to_wide(address);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // No error box of the shell's: an address it cannot hand over is dropped.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = window_.window;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    window_.calls.shell_execute(&info);
}

// An expected failure of the start: the person reads why, then the process
// ends with its status. Called from posted work, never from inside an
// engine's handler. The window and the engine go first, and no queued work
// runs while the message box's loop has the thread.
void EngineSupervisor::end_start(StartFailure failure, const std::string& detail) {
    window_.stop_work();
    for (UINT_PTR timer : {RECOVERY_TIMER, START_TIMER, UNRESPONSIVE_TIMER}) {
        KillTimer(window_.timer_window, timer);
    }
    engine_exists_ = false;
    engine_.reset();
    if (window_.window != nullptr) {
        ShowWindow(window_.window, SW_HIDE);
    }
    end_with_start_failure(failure, detail, log_file_, show_start_failure);
}

// Posted out of the engine's handler: the message box's loop must not run
// inside it.
void EngineSupervisor::post_start_failure(StartFailure failure, std::string detail) {
    if (!window_.post(
            [this, failure, detail = std::move(detail)] { end_start(failure, detail); })) {
        end_start(failure, detail);
    }
}

}  // namespace vantrel::shell::platform
