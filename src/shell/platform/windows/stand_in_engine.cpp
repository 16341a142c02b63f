// The web engine of builds without the WebView2 SDK (the mingw-w64 build
// under Wine): it shows no page, and says so on standard error. Everything
// around it is the real program. Tests play the page and the engine
// through it, as stand_in_script.hpp describes. The WebView2 engine knows
// none of this.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/windows/stand_in_script.hpp"
#include "shell/platform/windows/web_engine.hpp"

namespace vantrel::shell::platform {

namespace {

using namespace stand_in;

// What the window shows where the page would be.
constexpr const wchar_t* NO_ENGINE_TEXT = L"This build has no web engine";

// The page's place, painted with the window's text in its middle. A class
// of its own: the system's STATIC would need the common controls loaded.
LRESULT CALLBACK paint_label(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only WM_PAINT is handled here; every other message, erasing included, goes to the default
    // procedure, and the paint below covers the whole client area itself.
    if (message != WM_PAINT) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT area{};
    GetClientRect(window, &area);
    // A system colour index plus one stands for that colour's brush, so the area takes the window
    // background colour without creating or freeing a brush.
    FillRect(context, &area, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
    // A length of -1 means the text runs to its terminating null; DT_VCENTER centres vertically
    // only together with DT_SINGLELINE.
    DrawTextW(context, NO_ENGINE_TEXT, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(window, &paint);
    return 0;
}

const wchar_t* register_label_class() {
    constexpr const wchar_t* LABEL_CLASS = L"com.mirovane.app.stand-in";
    // Registration runs once per process, on the first call, through the static's one-time
    // initialisation; if it fails, every label falls back to the system STATIC class, which still
    // shows the window text given at creation.
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof(type);
        type.lpfnWndProc = paint_label;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        type.lpszClassName = LABEL_CLASS;
        return RegisterClassExW(&type) != 0;
    }();
    return registered ? LABEL_CLASS : L"STATIC";
}

class StandInEngine final : public WebEngine {
  public:
    // Each engine opens the two logs named in the environment, if any, and takes its own block of
    // the step script; the label is created here so that it is visible before any set_bounds call.
    StandInEngine(HWND parent, EngineOptions options, EngineEvents events)
        : options_(std::move(options)), events_(std::move(events)) {
        // Whoever looks at the window sees why it shows no page; it fills
        // the client area from the start, before the host sets the bounds.
        RECT client{};
        GetClientRect(parent, &client);
        label_ = CreateWindowExW(0, register_label_class(), NO_ENGINE_TEXT, WS_CHILD | WS_VISIBLE,
                                 0, 0, client.right, client.bottom, parent, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        const std::wstring script_log = environment_value(SCRIPT_LOG_VARIABLE);
        // Append mode lets each engine created in one run add to the same files rather than
        // replace them; binary mode keeps the "\n" line ends as written.
        script_log_ = script_log.empty() ? nullptr : _wfopen(script_log.c_str(), L"ab");
        const std::wstring engine_log = environment_value(ENGINE_LOG_VARIABLE);
        engine_log_ = engine_log.empty() ? nullptr : _wfopen(engine_log.c_str(), L"ab");
        const std::wstring script = environment_value(ENGINE_SCRIPT_VARIABLE);
        scripted_ = !script.empty();
        if (scripted_) {
            // Engines created from the same script take its blocks in turn: the first engine gets
            // the lines before the first "next-engine", the second the lines after it.
            steps_ = next_engine_steps(script);
        }
        log("created");
        log_settings();
    }

    // The flag is cleared first, so work already queued for this engine finds it gone; the pending
    // wait timer is killed and taken out of the registry, so wait_ended cannot reach a destroyed
    // engine.
    ~StandInEngine() override {
        *alive_ = false;
        if (timer_ != 0) {
            KillTimer(nullptr, timer_);
            waiting().erase(timer_);
        }
        // The label is a child of the host's window and may already have been destroyed with it,
        // so IsWindow is checked before destroying it again.
        if (label_ != nullptr && IsWindow(label_)) {
            DestroyWindow(label_);
        }
        log("destroyed");
        if (script_log_ != nullptr) {
            std::fclose(script_log_);
        }
        if (engine_log_ != nullptr) {
            std::fclose(engine_log_);
        }
    }

    void start() {
        std::fprintf(stderr,
                     "vantrel: this build's web engine is a stand-in: no page is shown (%s)\n",
                     options_.start_url.c_str());
        std::fflush(stderr);
        // If any step is "started", the script decides when the start is reported; otherwise it is
        // reported at once from the queue.
        bool starts_later = false;
        for (const std::string& step : steps_) {
            starts_later = starts_later || step == "started";
        }
        // Posted so that the start is reported only after start_web_engine has returned, with the
        // host already holding the engine.
        events_.post([this, alive = alive_, starts_later] {
            if (!*alive) {
                return;
            }
            if (starts_later) {
                take_steps();
                return;
            }
            report_started();
            // Without a script, the page messages named in the environment are delivered straight
            // after the start.
            if (!scripted_) {
                deliver_page_messages();
            }
            take_steps_later();
        });
    }

    // The label takes the page's place: bounds {10, 20, 810, 620} move it to (10, 20) at 800 by
    // 600 and log "bounds 800 600".
    void set_bounds(const RECT& bounds) override {
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        if (label_ != nullptr) {
            MoveWindow(label_, bounds.left, bounds.top, width, height, TRUE);
        }
        log("bounds " + std::to_string(width) + " " + std::to_string(height));
    }
    void parent_moved() override {}
    void take_focus() override { log("focus"); }

    std::string current_address() const override { return address_; }

    // No script runs; each call only adds the calling thread's id and the script, folded onto one
    // line, to the script log.
    void run_script(const std::string& script) override {
        if (script_log_ == nullptr) {
            return;
        }
        const std::string line =
            std::to_string(GetCurrentThreadId()) + " " + one_line(script) + "\n";
        std::fwrite(line.data(), 1, line.size(), script_log_);
        std::fflush(script_log_);
    }

    // Each commits a new document, which WebView2 reports as it does any
    // other (ContentLoading).
    void reload() override {
        log("reload");
        // The address stays the same; only a new document is reported, from the queue.
        report_new_document(address_);
    }

    // As WebView2 does for a process it ended: its end comes as a report.
    void end_page_process() override {
        log("end-page-process");
        events_.post([this, alive = alive_] {
            if (*alive) {
                events_.process_failed(ProcessFailure::page_process);
            }
        });
    }

    // Answered from the queue, as WebView2 completes a script; held while the
    // scripted page does not answer.
    void ask_page(std::function<void()> answered) override {
        log("ask-page");
        questions_.push_back(std::move(answered));
        // While the scripted page answers, the question is answered from the queue; otherwise it
        // is held until a "page-answers" step.
        if (page_answers_) {
            answer_questions();
        }
    }

    void show_error_page(const std::string& html) override {
        log("error-page " + one_line(html));
        // The HTML goes only to the log; the current address becomes about:blank and a new
        // document is reported.
        report_new_document("about:blank");
    }

  private:
    using Waiting = std::map<UINT_PTR, StandInEngine*>;

    // A thread timer has no window, so its callback receives only the timer id; this map, shared
    // by every engine, leads from that id back to the engine that is waiting.
    static Waiting& waiting() {
        static Waiting engines;
        return engines;
    }

    static void CALLBACK wait_ended(HWND, UINT, UINT_PTR timer, DWORD) {
        // Killing the timer makes each wait fire once; the entry is removed and timer_ cleared
        // before take_steps, which may set a new timer for the next wait.
        KillTimer(nullptr, timer);
        const auto found = waiting().find(timer);
        if (found != waiting().end()) {
            StandInEngine* engine = found->second;
            waiting().erase(found);
            engine->timer_ = 0;
            engine->take_steps();
        }
    }

    // From the queue, as WebView2 raises its events after the call that
    // caused them has returned.
    void report_new_document(std::string address) {
        // The address is set before the report is queued, so a handler that asks current_address()
        // sees the new document's address.
        address_ = std::move(address);
        events_.post([this, alive = alive_] {
            if (*alive) {
                events_.document_replaced();
            }
        });
    }

    void report_started() {
        address_ = options_.start_url;
        log("started");
        // Unlike most reports here, this one is made directly, so the caller is already running
        // from the queue.
        events_.started();
    }

    // Steps run in order, synchronously, until a "wait" or "started" step: a wait resumes from its
    // timer's callback, and a start resumes from the queue after the host's own work.
    void take_steps() {
        while (next_step_ < steps_.size()) {
            std::string step = steps_[next_step_++];
            const std::string kind = take_word(step);
            if (kind == "wait") {
                // The step's number is the delay in milliseconds: "wait 250" resumes the script
                // 250 ms later.
                timer_ = SetTimer(nullptr, 0, static_cast<UINT>(number_of(step)), wait_ended);
                waiting()[timer_] = this;
                return;
            }
            if (kind == "started") {
                report_started();
                take_steps_later();
                return;
            }
            take_step(kind, step);
        }
    }

    // After what the host queued when the web view started (its `ready`).
    void take_steps_later() {
        events_.post([this, alive = alive_] {
            if (*alive) {
                take_steps();
            }
        });
    }

    void take_step(const std::string& kind, std::string rest) {
        // Every step is logged first; a kind that matches nothing below is only logged.
        log("step " + kind + (rest.empty() ? "" : " " + rest));
        if (kind == "messages") {
            deliver_page_messages();
        } else if (kind == "message") {
            deliver_page_message(rest);
        } else if (kind == "page-process-failed") {
            events_.process_failed(ProcessFailure::page_process);
        } else if (kind == "page-unresponsive") {
            // The page stops answering before the failure is reported, so questions the host asks
            // from then on are held.
            page_answers_ = false;
            events_.process_failed(ProcessFailure::page_not_answering);
        } else if (kind == "page-answers") {
            page_answers_ = true;
            answer_questions();
        } else if (kind == "browser-process-failed") {
            events_.process_failed(ProcessFailure::browser_process);
        } else if (kind == "browser-process") {
            // Only one process id is read: "browser-process 4321" reports the roots {4321}.
            events_.roots_known({static_cast<std::uint32_t>(number_of(rest))});
        } else if (kind == "load-failed") {
            FailedLoad load;
            // The words after "load-failed" are the error name, the HTTP status and 1 when the
            // engine showed its own error page, and the rest is the address: "load-failed
            // no-connection 0 1 page/x" gives no_connection, status 0, true, "page/x".
            load.error = navigation_error(take_word(rest));
            load.http_status = static_cast<int>(number_of(take_word(rest)));
            load.engine_error_page = take_word(rest) == "1";
            load.address = rest;
            events_.load_failed(load);
        } else if (kind == "navigated") {
            // Unlike reload, this reports the new document at once, from within the step.
            address_ = rest;
            events_.document_replaced();
        } else if (kind == "download") {
            // The host's answer only picks the word that is logged, since no download takes place.
            log((events_.download_starting(rest) ? "download-allowed " : "download-cancelled ") +
                rest);
        } else if (kind == "engine-failed" || kind == "runtime-gone") {
            EngineStartError error;
            error.error = rest;
            // Both kinds report a failed engine; only "runtime-gone" marks the runtime as missing.
            error.runtime_missing = kind == "runtime-gone";
            events_.failed(error);
        } else if (kind == "permission") {
            request_permission(rest);
        } else if (kind == "new-window" || kind == "script-new-window") {
            // The flag is true for "new-window" and false for "script-new-window".
            events_.new_window_requested(rest, kind == "new-window");
            log("new-window-handled " + rest);
        }
    }

    void answer_questions() {
        // The held list is emptied before the answers are queued; each answer is posted on its own
        // and runs only while the engine is alive.
        for (std::function<void()>& answered : std::exchange(questions_, {})) {
            events_.post([this, alive = alive_, answered = std::move(answered)] {
                if (*alive) {
                    log("page-answered");
                    answered();
                }
            });
        }
    }

    // The step reads "kind frame address", for example "camera top page/x"; any frame word other
    // than "top" makes it a request from a subframe.
    void request_permission(std::string request) {
        const std::string wanted = request;
        PermissionRequest asked;
        asked.kind = permission_kind(take_word(request));
        asked.top_frame = take_word(request) == "top";
        asked.address = request;
        auto answered = std::make_shared<bool>(false);
        // The answer may come later from the queue, after the person has answered, so it is
        // checked against the engine's life; the shared flag logs only the first answer.
        events_.permission_requested(asked, [this, alive = alive_, answered, wanted](bool allowed) {
            if (*alive && !*answered) {
                *answered = true;
                log("permission-answer " + wanted + (allowed ? " allow" : " deny"));
            }
        });
    }

    void deliver_page_messages() {
        // The messages file holds one message per line, and a missing or unset file delivers
        // nothing.
        for (const std::string& line : lines_of(environment_value(PAGE_MESSAGES_VARIABLE))) {
            deliver_page_message(line);
        }
    }

    // The sending document's address, one space, what the bridge posted.
    void deliver_page_message(const std::string& line) {
        const std::size_t space = line.find(' ');
        // A line with no space has no message part and is skipped.
        if (space == std::string::npos) {
            return;
        }
        auto message = posted_page_message(line.substr(0, space), line.substr(space + 1));
        // Only a line that posted_page_message turns into a message is delivered, and always from
        // the queue.
        if (message) {
            events_.post([this, alive = alive_, message = std::move(*message)] {
                if (*alive) {
                    events_.receive(message);
                }
            });
        }
    }

    void log_settings() {
        // Each flag is logged as a "setting" line, in this fixed order, followed by the two text
        // settings.
        const std::pair<const char*, bool> settings[] = {
            {"javascript", options_.javascript},
            {"developer_tools", options_.developer_tools},
            {"zoom_control", options_.zoom_control},
            {"external_drop", options_.external_drop},
            {"autofill", options_.autofill},
            {"private_mode", options_.private_mode},
            {"ignore_tls_errors", options_.ignore_tls_errors},
            {"browser_accelerator_keys", options_.browser_accelerator_keys},
            {"default_context_menus", options_.default_context_menus},
            {"swipe_navigation", options_.swipe_navigation},
            {"pinch_zoom", options_.pinch_zoom},
            {"status_bar", options_.status_bar},
            {"history_navigation", options_.history_navigation},
        };
        for (const auto& [name, value] : settings) {
            log(std::string("setting ") + name + (value ? " true" : " false"));
        }
        log("setting user_agent " + options_.user_agent);
        log("setting user_data_folder " + options_.user_data_folder);
    }

    void log(const std::string& what) {
        if (engine_log_ == nullptr) {
            return;
        }
        // Each line starts with the milliseconds since system start and is flushed at once, so the
        // log is complete up to the latest step.
        const std::string line = std::to_string(GetTickCount64()) + " " + what + "\n";
        std::fwrite(line.data(), 1, line.size(), engine_log_);
        std::fflush(engine_log_);
    }

    EngineOptions options_;
    EngineEvents events_;
    std::string address_;
    FILE* script_log_ = nullptr;
    FILE* engine_log_ = nullptr;
    bool scripted_ = false;
    std::vector<std::string> steps_;
    std::size_t next_step_ = 0;
    UINT_PTR timer_ = 0;
    // Whether the scripted page runs scripts, and the questions it holds.
    bool page_answers_ = true;
    std::vector<std::function<void()>> questions_;
    HWND label_ = nullptr;
    // Work already queued for the UI thread may outlive the engine.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<WebEngine> start_web_engine(HWND parent, EngineOptions options, EngineEvents events,
                                            EngineStartError& error) {
    // The environment can make the start fail in one of two ways; any other value, or none,
    // creates and starts the engine.
    const std::wstring failure = environment_value(START_FAILURE_VARIABLE);
    if (failure == L"runtime-missing") {
        error.error = "the stand-in plays a machine without the engine's runtime";
        // Only this case marks the runtime as missing; "start-failed" leaves the flag as it was.
        error.runtime_missing = true;
        return nullptr;
    }
    if (failure == L"start-failed") {
        error.error = "the stand-in plays an engine that does not start";
        return nullptr;
    }
    auto engine = std::make_unique<StandInEngine>(parent, std::move(options), std::move(events));
    // The start is only queued here, so the caller holds the engine before the engine reports that
    // it has started.
    engine->start();
    return engine;
}

}  // namespace vantrel::shell::platform
