// The web engine of builds without the WebView2 SDK (the mingw-w64 build
// under Wine): it shows no page, and says so on standard error. Everything
// around it is the real program. Tests play the page and the engine
// through it:
//   VANTREL_STAND_IN_PAGE_MESSAGES names a file of messages, one a line:
//     the sending document's address, one space, and the text the bridge's
//     post function sends (token, id, one space, body); delivered once the
//     web view counts as started, in order, on the UI thread (with an
//     engine script, where its `messages` step says);
//   VANTREL_STAND_IN_SCRIPT_LOG names a file that receives every script the
//     bridge runs in the document, one a line: the id of the thread that ran
//     it, one space, the script;
//   VANTREL_STAND_IN_ENGINE_SCRIPT names a file of steps, one a line, that
//     the engine takes on the UI thread as if they happened to it:
//       started                        the web view counts as started here
//                                      (without this step: before the first)
//       messages                       the page messages above arrive
//       page-process-failed            the page's process ended
//       browser-process-failed         the browser process ended
//       browser-process PID            the engine's browser process is PID
//                                      (the stand-in has none otherwise)
//       load-failed ERROR STATUS SHOWN ADDRESS
//                                      a load of the main frame failed:
//                                      ERROR is cancelled, aborted,
//                                      no-connection, certificate,
//                                      invalid-response or other; STATUS the
//                                      HTTP status (0: none); SHOWN 1 when
//                                      the engine showed its own error page
//       download ADDRESS               a download is starting
//       new-window ADDRESS             the page asks for a new window on
//                                      the person's click
//       script-new-window ADDRESS      the page asks for one by itself
//       engine-failed TEXT             the web view could not be created
//                                      after all (before `started`)
//       permission KIND FRAME ADDRESS  the document at ADDRESS asks for a
//                                      permission: KIND is camera,
//                                      microphone, display-capture or any
//                                      other name (geolocation, …); FRAME
//                                      is top or frame
//       wait MILLISECONDS              the next steps come that much later
//       next-engine                    the steps after it are for the next
//                                      engine this process creates with this
//                                      script, and so on
//   VANTREL_STAND_IN_ENGINE_LOG names a file that receives, one a line, the
//     milliseconds since system start, one space, and what the engine was
//     given or told: `created`, `setting NAME VALUE` for each setting,
//     `started`, `step STEP` for each step above as it is taken, `reload`,
//     `error-page HTML` (new lines as spaces), `download-cancelled ADDRESS`
//     or `download-allowed ADDRESS`,
//     `new-window-handled ADDRESS`, `bounds WIDTH HEIGHT` for each size the
//     host gives the page, `focus` when the host hands the page the keyboard,
//     `permission-answer KIND FRAME ADDRESS allow|deny` when the host
//     answers a request, `destroyed`;
//   VANTREL_STAND_IN_START_FAILURE makes the engine fail to start at all:
//     `runtime-missing` (no runtime on the machine) or `start-failed`.
// The WebView2 engine knows none of these variables.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/windows/web_engine.hpp"

namespace vantrel::shell::platform {

namespace {

constexpr const wchar_t* PAGE_MESSAGES_VARIABLE = L"VANTREL_STAND_IN_PAGE_MESSAGES";
constexpr const wchar_t* SCRIPT_LOG_VARIABLE = L"VANTREL_STAND_IN_SCRIPT_LOG";
constexpr const wchar_t* ENGINE_SCRIPT_VARIABLE = L"VANTREL_STAND_IN_ENGINE_SCRIPT";
constexpr const wchar_t* ENGINE_LOG_VARIABLE = L"VANTREL_STAND_IN_ENGINE_LOG";
constexpr const wchar_t* START_FAILURE_VARIABLE = L"VANTREL_STAND_IN_START_FAILURE";
// What the window shows where the page would be.
constexpr const wchar_t* NO_ENGINE_TEXT = L"This build has no web engine";

std::wstring environment_value(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::vector<std::string> lines_of(const std::wstring& path) {
    std::vector<std::string> lines;
    FILE* file = path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    std::fclose(file);
    return lines;
}

// The steps of the engine script for the next engine created with it.
std::vector<std::string> next_engine_steps(const std::wstring& script) {
    static std::map<std::wstring, int> engines_created;
    const int wanted = engines_created[script]++;
    std::vector<std::string> steps;
    int block = 0;
    for (std::string& line : lines_of(script)) {
        if (line == "next-engine") {
            ++block;
        } else if (block == wanted) {
            steps.push_back(std::move(line));
        }
    }
    return steps;
}

// The first word of `text`, taken off it.
std::string take_word(std::string& text) {
    const std::size_t space = text.find(' ');
    std::string word = text.substr(0, space);
    text = space == std::string::npos ? std::string() : text.substr(space + 1);
    return word;
}

NavigationError navigation_error(const std::string& name) {
    if (name == "cancelled")
        return NavigationError::cancelled;
    if (name == "aborted")
        return NavigationError::aborted;
    if (name == "no-connection")
        return NavigationError::no_connection;
    if (name == "certificate")
        return NavigationError::certificate;
    if (name == "invalid-response")
        return NavigationError::invalid_response;
    return NavigationError::other;
}

PermissionKind permission_kind(const std::string& name) {
    if (name == "camera")
        return PermissionKind::camera;
    if (name == "microphone")
        return PermissionKind::microphone;
    if (name == "display-capture")
        return PermissionKind::display_capture;
    return PermissionKind::other;
}

// A malformed number in a test's script counts as 0.
unsigned long number_of(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 10);
}

std::string one_line(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c != '\r') {
            line += c == '\n' ? ' ' : c;
        }
    }
    return line;
}

// The page's place, painted with the window's text in its middle. A class
// of its own: the system's STATIC would need the common controls loaded.
LRESULT CALLBACK paint_label(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_PAINT) {
        return DefWindowProcW(window, message, wparam, lparam);
    }
    PAINTSTRUCT paint;
    HDC context = BeginPaint(window, &paint);
    RECT area{};
    GetClientRect(window, &area);
    FillRect(context, &area, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    SetBkMode(context, TRANSPARENT);
    SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(context, NO_ENGINE_TEXT, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(window, &paint);
    return 0;
}

const wchar_t* register_label_class() {
    constexpr const wchar_t* LABEL_CLASS = L"com.mirovane.app.stand-in";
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
    StandInEngine(HWND parent, EngineOptions options, EngineEvents events)
        : options_(std::move(options)), events_(std::move(events)) {
        // Whoever looks at the window sees why it shows no page.
        label_ = CreateWindowExW(0, register_label_class(), NO_ENGINE_TEXT, WS_CHILD | WS_VISIBLE,
                                 0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        const std::wstring script_log = environment_value(SCRIPT_LOG_VARIABLE);
        script_log_ = script_log.empty() ? nullptr : _wfopen(script_log.c_str(), L"ab");
        const std::wstring engine_log = environment_value(ENGINE_LOG_VARIABLE);
        engine_log_ = engine_log.empty() ? nullptr : _wfopen(engine_log.c_str(), L"ab");
        const std::wstring script = environment_value(ENGINE_SCRIPT_VARIABLE);
        scripted_ = !script.empty();
        if (scripted_) {
            steps_ = next_engine_steps(script);
        }
        log("created");
        log_settings();
    }

    ~StandInEngine() override {
        *alive_ = false;
        if (timer_ != 0) {
            KillTimer(nullptr, timer_);
            waiting().erase(timer_);
        }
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
        bool starts_later = false;
        for (const std::string& step : steps_) {
            starts_later = starts_later || step == "started";
        }
        events_.post([this, alive = alive_, starts_later] {
            if (!*alive) {
                return;
            }
            if (starts_later) {
                take_steps();
                return;
            }
            report_started();
            if (!scripted_) {
                deliver_page_messages();
            }
            take_steps_later();
        });
    }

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

    void run_script(const std::string& script) override {
        if (script_log_ == nullptr) {
            return;
        }
        const std::string line =
            std::to_string(GetCurrentThreadId()) + " " + one_line(script) + "\n";
        std::fwrite(line.data(), 1, line.size(), script_log_);
        std::fflush(script_log_);
    }

    void reload() override { log("reload"); }

    void show_error_page(const std::string& html) override {
        address_ = "about:blank";
        log("error-page " + one_line(html));
    }

  private:
    using Waiting = std::map<UINT_PTR, StandInEngine*>;

    static Waiting& waiting() {
        static Waiting engines;
        return engines;
    }

    static void CALLBACK wait_ended(HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        const auto found = waiting().find(timer);
        if (found != waiting().end()) {
            StandInEngine* engine = found->second;
            waiting().erase(found);
            engine->timer_ = 0;
            engine->take_steps();
        }
    }

    void report_started() {
        address_ = options_.start_url;
        log("started");
        events_.started();
    }

    void take_steps() {
        while (next_step_ < steps_.size()) {
            std::string step = steps_[next_step_++];
            const std::string kind = take_word(step);
            if (kind == "wait") {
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
        log("step " + kind + (rest.empty() ? "" : " " + rest));
        if (kind == "messages") {
            deliver_page_messages();
        } else if (kind == "page-process-failed") {
            events_.process_failed(ProcessFailure::page_process);
        } else if (kind == "browser-process-failed") {
            events_.process_failed(ProcessFailure::browser_process);
        } else if (kind == "browser-process") {
            events_.roots_known({static_cast<std::uint32_t>(number_of(rest))});
        } else if (kind == "load-failed") {
            FailedLoad load;
            load.error = navigation_error(take_word(rest));
            load.http_status = static_cast<int>(number_of(take_word(rest)));
            load.engine_error_page = take_word(rest) == "1";
            load.address = rest;
            events_.load_failed(load);
        } else if (kind == "download") {
            log((events_.download_starting(rest) ? "download-allowed " : "download-cancelled ") +
                rest);
        } else if (kind == "engine-failed") {
            events_.failed(rest);
        } else if (kind == "permission") {
            request_permission(rest);
        } else if (kind == "new-window" || kind == "script-new-window") {
            events_.new_window_requested(rest, kind == "new-window");
            log("new-window-handled " + rest);
        }
    }

    void request_permission(std::string request) {
        const std::string wanted = request;
        PermissionRequest asked;
        asked.kind = permission_kind(take_word(request));
        asked.top_frame = take_word(request) == "top";
        asked.address = request;
        auto answered = std::make_shared<bool>(false);
        events_.permission_requested(asked, [this, alive = alive_, answered, wanted](bool allowed) {
            if (*alive && !*answered) {
                *answered = true;
                log("permission-answer " + wanted + (allowed ? " allow" : " deny"));
            }
        });
    }

    void deliver_page_messages() {
        for (std::string& line : lines_of(environment_value(PAGE_MESSAGES_VARIABLE))) {
            const std::size_t space = line.find(' ');
            if (space == std::string::npos) {
                continue;
            }
            auto message = posted_page_message(line.substr(0, space), line.substr(space + 1));
            if (message) {
                events_.post([this, alive = alive_, message = std::move(*message)] {
                    if (*alive) {
                        events_.receive(message);
                    }
                });
            }
        }
    }

    void log_settings() {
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
    HWND label_ = nullptr;
    // Work already queued for the UI thread may outlive the engine.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<WebEngine> start_web_engine(HWND parent, EngineOptions options, EngineEvents events,
                                            EngineStartError& error) {
    const std::wstring failure = environment_value(START_FAILURE_VARIABLE);
    if (failure == L"runtime-missing") {
        error.error = "the stand-in plays a machine without the engine's runtime";
        error.runtime_missing = true;
        return nullptr;
    }
    if (failure == L"start-failed") {
        error.error = "the stand-in plays an engine that does not start";
        return nullptr;
    }
    auto engine = std::make_unique<StandInEngine>(parent, std::move(options), std::move(events));
    engine->start();
    return engine;
}

}  // namespace vantrel::shell::platform
