// The Windows host: one plain Win32 window holding the web engine, and the
// message loop on the thread that created it. Per-monitor DPI aware, so
// every size and position here is in physical pixels.
//
// What the page's failures and requests lead to is the engine supervisor's
// decision (engine_supervisor.cpp); the engine only reports them and
// carries the decisions out.
#include "shell/platform/windows/win32_host.hpp"

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shell/host/host.hpp"
#include "shell/platform/windows/engine_supervisor.hpp"
#include "shell/platform/windows/win32_placement.hpp"
#include "shell/platform/windows/win32_text.hpp"
#include "shell/platform/windows/win32_window_class.hpp"

namespace vantrel::shell::platform {

namespace {

constexpr const wchar_t* WORK_CLASS = L"com.mirovane.app.work";
// The icon group in the executable's resources.
constexpr WORD ICON_RESOURCE = 32512;
// Queued work is waiting; the message carries nothing.
constexpr UINT WM_RUN_WORK = WM_APP + 1;

using Work = std::function<void()>;

// Not shared: a shared icon comes back at the size it was first loaded at.
// The few loaded live as long as the process.
HICON resource_icon(int size) {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_RESOURCE),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

class Win32Host final : public Host {
  public:
    Win32Host(HWND work_window, HostSystemCalls calls, bool in_apartment)
        : work_window_(work_window), calls_(calls), in_apartment_(in_apartment) {
        SetWindowLongPtrW(work_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }

    ~Win32Host() override {
        SetWindowLongPtrW(work_window_, GWLP_USERDATA, 0);
        DestroyWindow(work_window_);
        leave_apartment();
    }

    std::optional<std::string> open_window(const AppConfig& config, const WindowConfig& window,
                                           PageSetup page) override {
        const std::wstring title = to_wide(window.title);
        window_ =
            CreateWindowExW(window_ex_style_for(window), WINDOW_CLASS, title.c_str(),
                            window_style_for(window), CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        if (window_ == nullptr) {
            return "the window could not be created (error " + std::to_string(GetLastError()) + ")";
        }
        fullscreen_ = window.fullscreen;
        place_window(window_, window, fullscreen_);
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

        SupervisedWindow supervised;
        supervised.window = window_;
        supervised.timer_window = work_window_;
        supervised.post = [this](Work work) { return post(std::move(work)); };
        supervised.stop_work = [this] {
            std::lock_guard lock(work_mutex_);
            accepting_ = false;
            work_.clear();
        };
        supervised.calls = calls_;
        supervisor_ = std::make_unique<EngineSupervisor>(std::move(supervised), config, window,
                                                         std::move(page));
        supervisor_->start();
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
        // The engine and the dropped work may hold COM objects: they go
        // before the apartment, which is left here because the program ends
        // without destructors. The engine has mostly gone with its window.
        dropped.clear();
        if (supervisor_ != nullptr) {
            supervisor_->window_destroyed();
        }
        leave_apartment();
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
        WebEngine* engine = this->engine();
        return engine == nullptr ? std::string() : engine->current_address();
    }

    void run_bridge_script(const std::string& script) override {
        if (WebEngine* engine = this->engine()) {
            engine->run_script(script);
        }
    }

    std::string title() const override {
        if (window_ == nullptr) {
            return {};
        }
        std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
        const int length = GetWindowTextW(window_, text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        return to_utf8(text);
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

    std::vector<MonitorInfo> monitors() const override { return monitor_list(); }

    std::optional<std::size_t> current_monitor() const override {
        return window_ == nullptr ? std::nullopt : current_monitor_index(window_);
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
        if (message == WM_TIMER && host != nullptr && host->supervisor_ != nullptr) {
            host->supervisor_->on_timer(wparam);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

  private:
    // Each successful CoInitializeEx is balanced by one CoUninitialize on
    // the same thread ("CoInitializeEx", Win32 documentation).
    void leave_apartment() {
        if (std::exchange(in_apartment_, false)) {
            CoUninitialize();
        }
    }

    WebEngine* engine() const {
        return supervisor_ == nullptr || window_ == nullptr ? nullptr : supervisor_->engine();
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
                if (wparam != SIZE_MINIMIZED && supervisor_ != nullptr) {
                    supervisor_->resize();
                }
                return 0;
            case WM_MOVE:
                if (supervisor_ != nullptr) {
                    supervisor_->parent_moved();
                }
                break;
            case WM_SETFOCUS:
                if (supervisor_ != nullptr) {
                    supervisor_->take_focus();
                }
                return 0;
            case WM_DPICHANGED:
                move_after_dpi_change(window, *reinterpret_cast<const RECT*>(lparam));
                return 0;
            case WM_SHOW_FIRST_INSTANCE:
                // A second start of the program asked for this window.
                if (IsIconic(window)) {
                    ShowWindow(window, SW_RESTORE);
                }
                SetForegroundWindow(window);
                return 0;
            case WM_DESTROY:
                // The engine goes with its window, and the loop with the main window.
                if (supervisor_ != nullptr) {
                    supervisor_->window_destroyed();
                }
                window_ = nullptr;
                PostQuitMessage(0);
                return 0;
            default:
                break;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    HWND work_window_ = nullptr;
    HostSystemCalls calls_;
    bool in_apartment_ = false;
    HWND window_ = nullptr;
    bool fullscreen_ = false;
    std::unique_ptr<EngineSupervisor> supervisor_;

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

std::unique_ptr<Host> create_win32_host(HostSystemCalls calls, std::string& error) {
    // vantrel.exe's manifest declares this awareness, so there the call
    // finds it set and fails; programs without that manifest (tests) get it
    // here, before any window exists.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // The UI thread is a single-threaded apartment for the host's life:
    // WebView2 needs one, and ShellExecuteExW may hand the address over
    // through COM.
    const HRESULT apartment =
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool in_apartment = SUCCEEDED(apartment);
    const auto fail = [&](const char* what) -> std::unique_ptr<Host> {
        error = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
        if (in_apartment) {
            CoUninitialize();
        }
        return nullptr;
    };
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_classes(instance)) {
        return fail("the window classes could not be registered");
    }
    // A message-only window carries the UI thread's work, so that work still
    // runs while a modal loop (moving or sizing the window) has the thread.
    HWND work_window = CreateWindowExW(0, WORK_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, nullptr);
    if (work_window == nullptr) {
        return fail("the window system could not start");
    }
    return std::make_unique<Win32Host>(work_window, calls, in_apartment);
}

}  // namespace vantrel::shell::platform
