// The Windows host: one plain Win32 window holding the web engine, and the
// message loop on the thread that created it. Per-monitor DPI aware, so
// every size and position here is in physical pixels.
//
// The host decides what the page's failures and requests lead to; the
// engine only reports them and carries the decisions out.
#include "shell/platform/windows/win32_host.hpp"

#include <shellscalingapi.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/access/media_permission.hpp"
#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/app/test_settings.hpp"
#include "shell/host/host.hpp"
#include "shell/host/load_error_page.hpp"
#include "shell/host/reload_limiter.hpp"
#include "shell/host/window_placement.hpp"
#include "shell/platform/windows/web_engine.hpp"
#include "shell/platform/windows/win32_text.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"com.mirovane.app.window";
constexpr const wchar_t* WORK_CLASS = L"com.mirovane.app.work";
// The icon group in the executable's resources.
constexpr WORD ICON_RESOURCE = 32512;
constexpr UINT BASE_DPI = USER_DEFAULT_SCREEN_DPI;
// Queued work is waiting; the message carries nothing.
constexpr UINT WM_RUN_WORK = WM_APP + 1;
// On the main window, from a second start of the program: come to the front.
constexpr UINT WM_SHOW_FIRST_INSTANCE = WM_APP + 2;
// On the work window: the page lost to a failed process is due to come back.
constexpr UINT_PTR RECOVERY_TIMER = 1;

using Work = std::function<void()>;

// Not shared: a shared icon comes back at the size it was first loaded at.
// The few loaded live as long as the process.
HICON resource_icon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

DWORD window_style(const WindowConfig& window) {
    if (!window.decorations || window.fullscreen) {
        return WS_POPUP | WS_CLIPCHILDREN;
    }
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    style |= window.resizable ? WS_THICKFRAME : 0;
    style |= window.maximizable ? WS_MAXIMIZEBOX : 0;
    style |= window.minimizable ? WS_MINIMIZEBOX : 0;
    return style;
}

DWORD window_ex_style(const WindowConfig& window) {
    DWORD style = window.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    style |= window.always_on_top ? WS_EX_TOPMOST : 0;
    return style;
}

int scaled(double logical, UINT dpi) {
    return MulDiv(static_cast<int>(logical + 0.5), static_cast<int>(dpi), BASE_DPI);
}

// The outer size of a window whose client area is the window's logical size
// at this DPI.
SIZE outer_size_for(const WindowConfig& window, DWORD style, DWORD ex_style, UINT dpi) {
    RECT rect{0, 0, scaled(window.width, dpi), scaled(window.height, dpi)};
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

PixelRect pixel_rect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The work area (the screen less the taskbar) of the monitor nearest `rect`.
RECT work_area_near(const RECT& rect) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// The message box of a failed start: the text and OK, in front.
void show_start_failure(const StartFailureMessage& message) {
    const std::wstring title = platform::to_wide(message.title);
    const std::wstring text = platform::to_wide(message.text);
    MessageBoxW(nullptr, text.c_str(), title.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

PixelSize size_of(const RECT& rect) {
    return {rect.right - rect.left, rect.bottom - rect.top};
}

struct MonitorList {
    std::vector<HMONITOR> handles;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    reinterpret_cast<MonitorList*>(data)->handles.push_back(monitor);
    return TRUE;
}

std::vector<HMONITOR> all_monitors() {
    MonitorList list;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    return list.handles;
}

class Win32Host final : public Host {
  public:
    Win32Host(HWND work_window, platform::HostSystemCalls calls)
        : work_window_(work_window), calls_(calls) {
        SetWindowLongPtrW(work_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32Host() override {
        SetWindowLongPtrW(work_window_, GWLP_USERDATA, 0);
        DestroyWindow(work_window_);
    }

    std::optional<std::string> open_window(const AppConfig& config, const WindowConfig& window,
                                           PageSetup page) override {
        const DWORD style = window_style(window);
        const DWORD ex_style = window_ex_style(window);
        const std::wstring title = platform::to_wide(window.title);
        window_ = CreateWindowExW(ex_style, WINDOW_CLASS, title.c_str(), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), this);
        if (window_ == nullptr) {
            return "the window could not be created (error " + std::to_string(GetLastError()) + ")";
        }
        fullscreen_ = window.fullscreen;
        place(window, style, ex_style);
        // The class icons serve the taskbar; these are the window's own.
        SendMessageW(window_, WM_SETICON, ICON_BIG,
                     reinterpret_cast<LPARAM>(resource_icon(GetSystemMetrics(SM_CXICON))));
        SendMessageW(window_, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(resource_icon(GetSystemMetrics(SM_CXSMICON))));
        if (!window.closable) {
            EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        }
        if (window.content_protected) {
            SetWindowDisplayAffinity(window_, WDA_EXCLUDEFROMCAPTURE);
        }
        if (window.visible) {
            ShowWindow(window_, window.maximized ? SW_SHOWMAXIMIZED
                                : window.focus   ? SW_SHOW
                                                 : SW_SHOWNOACTIVATE);
            UpdateWindow(window_);
        }

        own_origin_ = config.frontend.origin;
        log_file_ = log_file_path(config.identity);
        receive_ = std::move(page.receive);
        ready_ = std::move(page.ready);
        page_lost_ = std::move(page.page_lost);
        engine_roots_ = std::move(page.engine_started);
        options_ =
            platform::engine_options(config, window, page, platform::local_app_data_folder());
        platform::EngineStartError error;
        engine_ = new_engine(error);
        if (engine_ == nullptr) {
            end_start(
                error.runtime_missing ? StartFailure::engine_missing : StartFailure::engine_failed,
                error.error);
        }
        resize_engine();
        return std::nullopt;
    }

    int run_loop() override {
        MSG message;
        int status = 0;
        for (;;) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got == 0) {
                status = static_cast<int>(message.wParam);
                break;
            }
            if (got == -1) {
                status = 1;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::deque<Work> dropped;
        {
            std::lock_guard lock(work_mutex_);
            accepting_ = false;
            dropped.swap(work_);
        }
        return status;
    }

    bool post(Work work) override {
        std::lock_guard lock(work_mutex_);
        if (!accepting_) {
            return false;
        }
        work_.push_back(std::move(work));
        // One wake-up for a batch: the queue is drained whole.
        if (!wake_pending_) {
            wake_pending_ = PostMessageW(work_window_, WM_RUN_WORK, 0, 0) != 0;
        }
        return true;
    }

    void close_window() override {
        if (window_ != nullptr) {
            SendMessageW(window_, WM_CLOSE, 0, 0);
        }
    }

    std::string main_frame_url() const override {
        return engine_ == nullptr || window_ == nullptr ? std::string()
                                                        : engine_->current_address();
    }

    void run_bridge_script(const std::string& script) override {
        if (engine_ != nullptr && window_ != nullptr) {
            engine_->run_script(script);
        }
    }

    std::string title() const override {
        if (window_ == nullptr) {
            return {};
        }
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
        const int length = GetWindowTextW(window_, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        return platform::to_utf8(text);
    }

    PixelSize inner_size() const override {
        RECT rect{};
        return window_ != nullptr && GetClientRect(window_, &rect) ? size_of(rect) : PixelSize{};
    }

    PixelSize outer_size() const override {
        RECT rect{};
        return window_ != nullptr && GetWindowRect(window_, &rect) ? size_of(rect) : PixelSize{};
    }

    PixelPoint position() const override {
        RECT rect{};
        return window_ != nullptr && GetWindowRect(window_, &rect) ? PixelPoint{rect.left, rect.top}
                                                                   : PixelPoint{};
    }

    WindowFlags flags() const override {
        WindowFlags flags;
        if (window_ == nullptr) {
            return flags;
        }
        flags.maximized = IsZoomed(window_) != 0;
        flags.minimized = IsIconic(window_) != 0;
        flags.fullscreen = fullscreen_;
        flags.focused = GetForegroundWindow() == window_;
        flags.visible = IsWindowVisible(window_) != 0;
        return flags;
    }

    double scale_factor() const override {
        const UINT dpi = window_ == nullptr ? 0 : GetDpiForWindow(window_);
        return dpi == 0 ? 1.0 : static_cast<double>(dpi) / BASE_DPI;
    }

    std::vector<MonitorInfo> monitors() const override {
        std::vector<MonitorInfo> result;
        for (HMONITOR monitor : all_monitors()) {
            MONITORINFOEXW info{};
            info.cbSize = sizeof(info);
            if (!GetMonitorInfoW(monitor, &info)) {
                continue;
            }
            UINT dpi_x = BASE_DPI;
            UINT dpi_y = BASE_DPI;
            if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) {
                dpi_x = BASE_DPI;
            }
            result.push_back({platform::to_utf8(info.szDevice),
                              {info.rcMonitor.left, info.rcMonitor.top},
                              size_of(info.rcMonitor),
                              static_cast<double>(dpi_x) / BASE_DPI});
        }
        return result;
    }

    std::optional<std::size_t> current_monitor() const override {
        if (window_ == nullptr) {
            return std::nullopt;
        }
        // Same order as monitors(), which enumerates afresh as well.
        const HMONITOR current = MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST);
        const std::vector<HMONITOR> handles = all_monitors();
        for (std::size_t index = 0; index < handles.size(); ++index) {
            if (handles[index] == current) {
                return index;
            }
        }
        return std::nullopt;
    }

    void toggle_maximize() override {
        if (window_ != nullptr) {
            ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
        }
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) noexcept {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return host == nullptr ? DefWindowProcW(window, message, wparam, lparam)
                               : host->on_window_message(window, message, wparam, lparam);
    }

    static LRESULT CALLBACK work_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) noexcept {
        auto* host = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_RUN_WORK && host != nullptr) {
            host->run_queued_work();
            return 0;
        }
        if (message == WM_TIMER && wparam == RECOVERY_TIMER && host != nullptr) {
            host->recover();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

  private:
    // The system places the window; its size is the logical size at the DPI
    // of the monitor it lands on, cut to that monitor's work area and moved
    // into it, so that no part of the page lies under the taskbar or off the
    // screen.
    void place(const WindowConfig& window, DWORD style, DWORD ex_style) {
        RECT proposed{};
        GetWindowRect(window_, &proposed);
        if (fullscreen_) {
            MONITORINFO info{};
            info.cbSize = sizeof(info);
            GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &info);
            const RECT& area = info.rcMonitor;
            SetWindowPos(window_, nullptr, area.left, area.top, area.right - area.left,
                         area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
        const PixelRect rect = platform::window_rect_in_work_area(
            window, style, ex_style, GetDpiForWindow(window_), {proposed.left, proposed.top},
            work_area_near(proposed));
        SetWindowPos(window_, nullptr, rect.x, rect.y, rect.width, rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // An expected failure of the start: the person reads why, then the
    // process ends with its status. Called from posted work, never from
    // inside an engine's handler. The window and the engine go first, and
    // no queued work runs while the message box's loop has the thread.
    [[noreturn]] void end_start(StartFailure failure, const std::string& detail) {
        {
            std::lock_guard lock(work_mutex_);
            accepting_ = false;
            work_.clear();
        }
        engine_exists_ = false;
        engine_.reset();
        if (window_ != nullptr) {
            ShowWindow(window_, SW_HIDE);
        }
        end_with_start_failure(failure, detail, log_file_, show_start_failure);
    }

    // Posted out of the engine's handler: the message box's loop must not
    // run inside it.
    void post_start_failure(StartFailure failure, std::string detail) {
        if (!post([this, failure, detail = std::move(detail)] { end_start(failure, detail); })) {
            end_start(failure, detail);
        }
    }

    // Camera, microphone and screen for the interview page's top frame,
    // with the person's one answer per run; everything else is denied.
    void permission_requested(const platform::PermissionRequest& request,
                              std::function<void(bool)> answer) {
        switch (decide_permission(request.kind, request.top_frame, request.address, own_origin_,
                                  consent_)) {
            case PermissionDecision::allow:
                answer(true);
                return;
            case PermissionDecision::deny:
                answer(false);
                return;
            case PermissionDecision::ask_person:
                waiting_for_consent_.push_back(std::move(answer));
                // The question is put once, outside the engine's handler;
                // requests that come while it is open wait for its answer.
                if (!asking_) {
                    asking_ = true;
                    post([this] { ask_for_media_consent(); });
                }
                return;
        }
    }

    void ask_for_media_consent() {
        const std::string origin = serialise_origin(own_origin_);
        bool allowed = false;
        if (const std::optional<bool> test_answer = test_permission_answer()) {
            allowed = *test_answer;
            write_line("camera, microphone and screen asked for by " + origin + ": " +
                       (allowed ? "allowed" : "denied") + " (test answer)");
        } else {
            const std::wstring question = platform::to_wide(media_permission_question(own_origin_));
            allowed = MessageBoxW(window_, question.c_str(), L"Kestrova",
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        }
        consent_.allowed = allowed;
        asking_ = false;
        for (auto& answer : std::exchange(waiting_for_consent_, {})) {
            answer(allowed);
        }
    }

    void resize_engine() {
        RECT client{};
        if (engine_ != nullptr && window_ != nullptr && GetClientRect(window_, &client)) {
            engine_->set_bounds(client);
        }
    }

    std::unique_ptr<platform::WebEngine> new_engine(platform::EngineStartError& error) {
        platform::EngineEvents events;
        events.receive = [this](const PageMessage& message) { receive_(message); };
        events.started = [this] { engine_started(); };
        events.failed = [this](const std::string& failure) {
            post_start_failure(StartFailure::engine_failed,
                               "the web view could not be created: " + failure);
        };
        events.permission_requested = [this](const platform::PermissionRequest& request,
                                             std::function<void(bool)> answer) {
            permission_requested(request, std::move(answer));
        };
        events.post = [this](Work work) { return post(std::move(work)); };
        events.process_failed = [this](platform::ProcessFailure failure) {
            process_failed(failure);
        };
        events.load_failed = [this](const platform::FailedLoad& load) { load_failed(load); };
        // The watch leaves the engine's own processes out of its findings.
        events.roots_known = [this](std::vector<std::uint32_t> pids) {
            if (engine_roots_) {
                engine_roots_(std::move(pids));
            }
        };
        // Nothing is written to the person's folders.
        events.download_starting = [](const std::string&) { return false; };
        events.new_window_requested = [this](const std::string& address, bool by_person) {
            // A page cannot fill the person's browser on its own.
            if (by_person) {
                open_in_browser(address);
            }
        };
        return platform::start_web_engine(window_, options_, std::move(events), error);
    }

    void engine_started() {
        engine_exists_ = true;
        resize_engine();
        // A web view created again takes the focus the window already has.
        if (engine_ != nullptr && window_ != nullptr && GetForegroundWindow() == window_) {
            engine_->take_focus();
        }
        // From the running loop, once the window is shown and the web view
        // exists; a web view created again after a failure finds it taken.
        post([this, ready = std::exchange(ready_, nullptr)] {
            page_ready_ = true;
            if (ready) {
                ready();
            }
        });
    }

    // A failed process takes the document with it. Before `ready` nothing
    // has run on the page yet and the start has failed; afterwards the page
    // comes back, at most once per MIN_RELOAD_INTERVAL, so that a page that
    // brings its process down at once does not keep the machine busy.
    void process_failed(platform::ProcessFailure failure) {
        const bool browser = failure == platform::ProcessFailure::browser_process;
        if (!page_ready_) {
            if (browser) {
                post_start_failure(StartFailure::engine_failed,
                                   "the web view's browser process ended before the page was "
                                   "ready");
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
        const auto delay = limiter_.delay_for_reload(std::chrono::steady_clock::now());
        const auto wait = static_cast<UINT>(
            std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
        if (SetTimer(work_window_, RECOVERY_TIMER, wait, nullptr) == 0) {
            post([this] { recover(); });
        }
    }

    void recover() {
        KillTimer(work_window_, RECOVERY_TIMER);
        const Recovery recovery = std::exchange(recovery_, Recovery::none);
        if (window_ == nullptr || engine_ == nullptr) {
            return;
        }
        if (recovery == Recovery::reload) {
            engine_->reload();
        } else if (recovery == Recovery::recreate) {
            engine_exists_ = false;
            engine_.reset();
            platform::EngineStartError error;
            engine_ = new_engine(error);
            if (engine_ == nullptr) {
                fatal_error("the web view could not be created again: " + error.error);
            }
            resize_engine();
        }
    }

    void load_failed(const platform::FailedLoad& load) {
        // The lost document's own failure: the reload that follows decides.
        if (recovery_ != Recovery::none || engine_ == nullptr) {
            return;
        }
        if (const auto failure = platform::load_failure_for(load)) {
            engine_->show_error_page(load_error_page(load.address, *failure, options_.start_url));
        }
    }

    // The page gets no second window of its own; web addresses open in the
    // person's browser, everything else goes nowhere.
    void open_in_browser(const std::string& address) {
        if (!platform::may_open_in_browser(address)) {
            return;
        }
        const std::wstring file = platform::to_wide(address);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.hwnd = window_;
        info.lpVerb = L"open";
        info.lpFile = file.c_str();
        info.nShow = SW_SHOWNORMAL;
        calls_.shell_execute(&info);
    }

    void run_queued_work() {
        std::deque<Work> batch;
        {
            std::lock_guard lock(work_mutex_);
            batch.swap(work_);
            wake_pending_ = false;
        }
        for (Work& work : batch) {
            work();
        }
    }

    LRESULT on_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_SIZE:
                // A minimised window keeps the page's layout for its return.
                if (wparam != SIZE_MINIMIZED) {
                    resize_engine();
                }
                return 0;
            case WM_MOVE:
                if (engine_ != nullptr) {
                    engine_->parent_moved();
                }
                break;
            case WM_SETFOCUS:
                if (engine_ != nullptr && engine_exists_) {
                    engine_->take_focus();
                }
                return 0;
            case WM_DPICHANGED: {
                // The system's suggestion keeps the logical size on the new
                // monitor; that monitor's work area may be smaller.
                const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
                const PixelRect rect = fit_into_work_area(pixel_rect(*suggested),
                                                          pixel_rect(work_area_near(*suggested)));
                SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_SHOW_FIRST_INSTANCE:
                // A second start of the program asked for this window.
                if (IsIconic(window)) {
                    ShowWindow(window, SW_RESTORE);
                }
                SetForegroundWindow(window);
                return 0;
            case WM_DESTROY:
                // The engine goes with its window, and the loop with the main window.
                engine_.reset();
                window_ = nullptr;
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    enum class Recovery { none, reload, recreate };

    HWND work_window_ = nullptr;
    platform::HostSystemCalls calls_;
    HWND window_ = nullptr;
    bool fullscreen_ = false;
    bool engine_exists_ = false;
    Origin own_origin_;
    std::filesystem::path log_file_;
    MediaConsent consent_;
    bool asking_ = false;
    std::vector<std::function<void(bool)>> waiting_for_consent_;
    std::function<void(const PageMessage&)> receive_;
    Work ready_;
    bool page_ready_ = false;
    Work page_lost_;
    std::function<void(std::vector<std::uint32_t>)> engine_roots_;
    platform::EngineOptions options_;
    ReloadLimiter limiter_;
    Recovery recovery_ = Recovery::none;
    std::unique_ptr<platform::WebEngine> engine_;

    std::mutex work_mutex_;
    std::deque<Work> work_;
    bool accepting_ = true;
    bool wake_pending_ = false;
};

bool register_classes(HINSTANCE instance) {
    WNDCLASSEXW window{};
    window.cbSize = sizeof(window);
    window.style = CS_HREDRAW | CS_VREDRAW;
    window.lpfnWndProc = Win32Host::window_procedure;
    window.hInstance = instance;
    window.hIcon = resource_icon(GetSystemMetrics(SM_CXICON));
    window.hIconSm = resource_icon(GetSystemMetrics(SM_CXSMICON));
    window.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window.lpszClassName = WINDOW_CLASS;

    WNDCLASSEXW work{};
    work.cbSize = sizeof(work);
    work.lpfnWndProc = Win32Host::work_procedure;
    work.hInstance = instance;
    work.lpszClassName = WORK_CLASS;
    // A second host in one process finds the classes in place.
    const auto registered = [](const WNDCLASSEXW& type) {
        return RegisterClassExW(&type) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    };
    return registered(window) && registered(work);
}

}  // namespace

}  // namespace vantrel::shell

namespace vantrel::shell::platform {

PixelRect window_rect_in_work_area(const WindowConfig& window, DWORD style, DWORD ex_style,
                                   UINT dpi, POINT proposed, const RECT& work_area) {
    const SIZE outer = outer_size_for(window, style, ex_style, dpi);
    PixelRect rect{proposed.x, proposed.y, outer.cx, outer.cy};
    if (window.centred) {
        rect.x = work_area.left + (work_area.right - work_area.left - outer.cx) / 2;
        rect.y = work_area.top + (work_area.bottom - work_area.top - outer.cy) / 2;
    }
    return fit_into_work_area(rect, pixel_rect(work_area));
}

DWORD window_style_for(const WindowConfig& window) {
    return window_style(window);
}

DWORD window_ex_style_for(const WindowConfig& window) {
    return window_ex_style(window);
}

std::unique_ptr<Host> create_win32_host(HostSystemCalls calls, std::string& error) {
    // vantrel.exe's manifest declares this awareness, so there the call
    // finds it set and fails; programs without that manifest (tests) get it
    // here, before any window exists.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // ShellExecuteExW may hand the address over through COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_classes(instance)) {
        error = "the window classes could not be registered (error " +
                std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // A message-only window carries the UI thread's work, so that work still
    // runs while a modal loop (moving or sizing the window) has the thread.
    HWND work_window = CreateWindowExW(0, WORK_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, nullptr);
    if (work_window == nullptr) {
        error = "the window system could not start (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::make_unique<Win32Host>(work_window, calls);
}

}  // namespace vantrel::shell::platform

namespace vantrel::shell {

namespace {

std::wstring executable_of(DWORD pid) {
    std::wstring path(MAX_PATH * 4, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return {};
    }
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &length)) {
        length = 0;
    }
    CloseHandle(process);
    path.resize(length);
    return path;
}

// The main window of the program's first start: of our class, and of a
// process that runs this same executable.
HWND first_instance_window() {
    const std::wstring own = executable_of(GetCurrentProcessId());
    for (HWND window = FindWindowExW(nullptr, nullptr, WINDOW_CLASS, nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, WINDOW_CLASS, nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != GetCurrentProcessId() &&
            CompareStringOrdinal(executable_of(pid).c_str(), -1, own.c_str(), -1, TRUE) ==
                CSTR_EQUAL) {
            return window;
        }
    }
    return nullptr;
}

// One program per session: a second start brings the first one's window to
// the front and ends. The mutex is held until the process ends.
void hand_over_to_first_instance(const AppIdentity& identity) {
    const std::wstring name = L"Local\\" + platform::to_wide(identity.identifier) + L".instance";
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) {
        return;
    }
    // The first start may still be creating its window.
    HWND first = nullptr;
    for (int attempt = 0; attempt < 100 && first == nullptr; ++attempt) {
        first = first_instance_window();
        if (first == nullptr) {
            Sleep(50);
        }
    }
    if (first != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(first, &pid);
        AllowSetForegroundWindow(pid);
        PostMessageW(first, WM_SHOW_FIRST_INSTANCE, 0, 0);
    }
    write_line(first != nullptr ? "already running: its window is brought to the front"
                                : "already running, but its window was not found");
    flush_lines(std::chrono::milliseconds(200));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

std::unique_ptr<Host> create_host(const AppIdentity& identity, std::string& error) {
    hand_over_to_first_instance(identity);
    return platform::create_win32_host({}, error);
}

}  // namespace vantrel::shell
