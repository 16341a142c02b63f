// The Win32 host in this process, the engines' shared rules, and the
// Windows side of the start-up threads and of fatal errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "config/app_config_builder.hpp"
#include "shell/app/fatal.hpp"
#include "shell/app/thread_with_stack.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/host/host.hpp"
#include "shell/platform/windows/engine_options.hpp"
#include "shell/platform/windows/win32_host.hpp"
#include "windows/win32_probe.hpp"

namespace vantrel::testing {
namespace {

using shell::Host;
using shell::PageSetup;

// A host with the product's configuration, its window open on the stand-in.
struct OpenHost {
    // The configuration is built first so that open() can read the frontend address and the first
    // window's settings from it; when creation fails, host stays null with the reason in error.
    OpenHost() : config(config::build_app_config()) {
        std::string error;
        // Not create_host(): its one-instance check would hand this test's
        // window over to a running vantrel.exe.
        host = shell::platform::create_win32_host({}, error);
        // A failure here is only reported, so every test repeats the check with ASSERT_NE before
        // it touches host.
        EXPECT_NE(host, nullptr) << error;
    }

    // Fills in the parts of the page that every test shares and opens the product's first
    // configured window; the tests expect std::nullopt back from a successful open. Only these
    // three fields are overwritten, so a caller's ready hook and other settings reach the host
    // unchanged.
    std::optional<std::string> open(PageSetup page, bool visible = true) {
        page.start_url = config.frontend.url;
        page.own_origin = "https://interview.kestrova.example";
        // A receiver that drops every page message: none of these tests reads them.
        page.receive = [](const shell::PageMessage&) {};
        shell::WindowConfig window = config.windows.front();
        // Only visibility differs from the configuration, for tests that must not show the window.
        window.visible = visible;
        return host->open_window(config, window, std::move(page));
    }

    shell::AppConfig config;
    std::unique_ptr<Host> host;
};

// Used from the ready hook, which runs on the UI thread, so the window found is the host's.
HWND window_of_this_thread() {
    HWND found = nullptr;
    // The lambda captures nothing, so it converts to the plain callback EnumThreadWindows takes;
    // the address of found travels through the LPARAM.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            *reinterpret_cast<HWND*>(data) = window;
            // Returning FALSE stops the enumeration at the first window.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    // Stays nullptr when the calling thread owns no window.
    return found;
}

TEST(Win32Host, ReadyRunsOnceFromTheLoopAfterTheWindowIsShownAndTheWebViewExists) {
    OpenHost open;
    ASSERT_NE(open.host, nullptr);
    int ready = 0;
    bool shown = false;
    std::string address;
    PageSetup page;
    page.ready = [&] {
        ++ready;
        shown = IsWindowVisible(window_of_this_thread()) != 0;
        address = open.host->main_frame_url();
        // Closing through post lets ready return before the window goes, and the loop then ends on
        // its own.
        open.host->post([&] { open.host->close_window(); });
    };
    ASSERT_EQ(open.open(std::move(page)), std::nullopt);
    // open() alone must not run ready: it waits for the loop.
    EXPECT_EQ(ready, 0) << "ready before the loop runs";
    EXPECT_EQ(open.host->run_loop(), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(address, "https://interview.kestrova.example/") << "no web view at ready";
    // Once run_loop has returned, post refuses work and says so by returning false.
    EXPECT_FALSE(open.host->post([] {})) << "work accepted after the loop ended";
}

TEST(Win32Host, WorkPostedFromAnotherThreadRunsOnTheUiThreadInOrder) {
    OpenHost open;
    ASSERT_NE(open.host, nullptr);
    std::vector<int> order;
    std::vector<DWORD> threads;
    std::thread poster;
    PageSetup page;
    page.ready = [&] {
        // The poster starts from ready, so the loop is already running when the first post
        // arrives.
        poster = std::thread([&] {
            for (int i = 0; i < 100; ++i) {
                open.host->post([&, i] {
                    order.push_back(i);
                    threads.push_back(GetCurrentThreadId());
                });
            }
            // Posted after the hundred, so with in-order delivery every numbered task runs before
            // the close ends the loop.
            open.host->post([&] { open.host->close_window(); });
        });
    };
    ASSERT_EQ(open.open(std::move(page)), std::nullopt);
    open.host->run_loop();
    // The poster may still be finishing after its last post when run_loop returns, and a
    // std::thread must be joined before it is destroyed.
    poster.join();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        // Every task ran on this thread, the one that called run_loop.
        EXPECT_EQ(threads[i], GetCurrentThreadId());
    }
}

TEST(Win32Host, WindowQueriesComeFromTheWindow) {
    OpenHost open;
    ASSERT_NE(open.host, nullptr);
    std::vector<std::string> failures;
    // Failures are gathered by name inside ready and compared with an empty list after the loop,
    // so every query that fails is listed at once.
    const auto check = [&](bool holds, const char* what) {
        if (!holds) {
            failures.push_back(what);
        }
    };
    PageSetup page;
    page.ready = [&] {
        Host& host = *open.host;
        HWND window = window_of_this_thread();
        RECT outer{};
        GetWindowRect(window, &outer);
        check(host.title() == "Kestrova", "title");
        // 1280 x 800 is the client size the window test below takes from the same configuration.
        check(host.inner_size().width == 1280 && host.inner_size().height == 800, "inner size");
        check(host.outer_size().width == outer.right - outer.left &&
                  host.outer_size().height == outer.bottom - outer.top,
              "outer size");
        check(host.position().x == outer.left && host.position().y == outer.top, "position");
        // The window holds exactly 1.0 only at 96 DPI, which this check takes as given.
        check(host.scale_factor() == 1.0, "scale factor at 96 DPI");
        check(host.flags().visible && !host.flags().maximized && !host.flags().minimized &&
                  !host.flags().fullscreen,
              "flags");
        const auto monitors = host.monitors();
        check(!monitors.empty() && monitors.front().size.width > 0, "monitors");
        check(host.current_monitor() == std::optional<std::size_t>(0), "current monitor");
        // Two toggles return the window to its normal state, and each step is checked through the
        // host and, for the first, through IsZoomed.
        host.toggle_maximize();
        check(host.flags().maximized && IsZoomed(window), "maximized by the toggle");
        host.toggle_maximize();
        check(!host.flags().maximized, "restored by the toggle");
        host.close_window();
    };
    ASSERT_EQ(open.open(std::move(page)), std::nullopt);
    open.host->run_loop();
    EXPECT_EQ(failures, std::vector<std::string>{});
    // After the window has closed, title() gives an empty string instead of a stale one.
    EXPECT_EQ(open.host->title(), "") << "queries after the window is gone";
}

// Where the window goes at 100, 125 and 150 % on a 1920 x 1080 screen with
// a 40-pixel taskbar, and on a second such screen to its right with the
// taskbar at the top: the client area is 1280 x 800 logical where that
// fits, and the window never reaches under the taskbar or off the screen.
TEST(Win32Host, TheWindowFitsTheWorkAreaAtEveryScale) {
    const shell::AppConfig config = config::build_app_config();
    const shell::WindowConfig& window = config.windows.front();
    const DWORD style = shell::platform::window_style_for(window);
    const DWORD ex_style = shell::platform::window_ex_style_for(window);
    // The first screen is 1920 x 1080 less a 40-pixel taskbar at the bottom; the second starts at
    // x 1920 and its work area begins 40 pixels down, under its top taskbar.
    const RECT primary{0, 0, 1920, 1040};
    const RECT second{1920, 40, 3840, 1080};
    struct Case {
        UINT dpi;
        POINT proposed;
        RECT work;
    };
    const Case cases[] = {
        {96, {100, 100}, primary},
        {96, {1500, 600}, primary},  // moved in, not cut
        {120, {100, 100}, primary},
        {144, {100, 100}, primary},  // 1920 x 1200 and its frame: cut both ways
        {144, {2000, 100}, second},
        {120, {-300, -50}, second},  // proposed off to the left
    };
    for (const Case& c : cases) {
        // The frame around the client area at this DPI.
        RECT frame{0, 0, 0, 0};
        // Adjusting an empty rectangle yields the frame alone, with negative left and top, so its
        // width and height are right minus left and bottom minus top.
        ASSERT_TRUE(AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, c.dpi));
        const int frame_width = frame.right - frame.left;
        const int frame_height = frame.bottom - frame.top;
        const int work_width = c.work.right - c.work.left;
        const int work_height = c.work.bottom - c.work.top;
        // MulDiv scales logical pixels to physical ones: at 120 DPI 1280 x 800 becomes 1600 x
        // 1000, at 144 DPI 1920 x 1200, which with its frame exceeds the 1920 x 1040 work area
        // both ways.
        const int client_width = MulDiv(1280, static_cast<int>(c.dpi), 96);
        const int client_height = MulDiv(800, static_cast<int>(c.dpi), 96);
        const shell::PixelRect rect = shell::platform::window_rect_in_work_area(
            window, style, ex_style, c.dpi, c.proposed, c.work);
        const std::string what = std::to_string(c.dpi) + " DPI at " + std::to_string(c.proposed.x) +
                                 "," + std::to_string(c.proposed.y);
        EXPECT_GE(rect.x, c.work.left) << what;
        EXPECT_GE(rect.y, c.work.top) << what;
        EXPECT_LE(rect.x + rect.width, c.work.right) << what;
        EXPECT_LE(rect.y + rect.height, c.work.bottom) << what;
        // The whole client area where it fits, else the work area's size.
        EXPECT_EQ(rect.width, std::min(client_width + frame_width, work_width)) << what;
        EXPECT_EQ(rect.height, std::min(client_height + frame_height, work_height)) << what;
        // Moved only as far as it takes.
        if (c.proposed.x >= c.work.left && c.proposed.x + rect.width <= c.work.right) {
            EXPECT_EQ(rect.x, c.proposed.x) << what;
        }
        if (c.proposed.y >= c.work.top && c.proposed.y + rect.height <= c.work.bottom) {
            EXPECT_EQ(rect.y, c.proposed.y) << what;
        }
    }
}

// The size that the system suggests for a window moved to a monitor of
// another scale is cut to that monitor's work area too.
TEST(Win32Host, AfterAScaleChangeTheWindowStillFitsTheWorkArea) {
    OpenHost open;
    ASSERT_NE(open.host, nullptr);
    RECT placed{};
    RECT work{};
    PageSetup page;
    page.ready = [&] {
        HWND window = window_of_this_thread();
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
        work = info.rcWork;
        // Larger than the screen, and reaching past its right edge.
        RECT suggested{work.left + 200, work.top + 50, work.left + 200 + 2500,
                       work.top + 50 + 1400};
        // WM_DPICHANGED carries the new DPI in both words of wParam and the suggested rectangle in
        // lParam; SendMessageW returns after the host has handled it, so the rectangle read next
        // is the result.
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144),
                     reinterpret_cast<LPARAM>(&suggested));
        GetWindowRect(window, &placed);
        open.host->close_window();
    };
    // Hidden: Wine takes seconds to take a shown window down.
    ASSERT_EQ(open.open(std::move(page), false), std::nullopt);
    open.host->run_loop();
    // A window cut to the work area's full width and height can only sit at its top-left corner,
    // so all four edges must match the work area exactly.
    EXPECT_EQ(placed.left, work.left);
    EXPECT_EQ(placed.top, work.top);
    EXPECT_EQ(placed.right, work.right);
    EXPECT_EQ(placed.bottom, work.bottom);
}

// The colour pixels of a 16 x 16 icon, as 32-bit rows.
std::vector<std::uint32_t> icon_pixels(HICON icon) {
    std::vector<std::uint32_t> pixels;
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) {
        return pixels;
    }
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = 16;
    // A negative height asks for top-down rows, so pixels[0] is the top-left pixel.
    format.bmiHeader.biHeight = -16;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    pixels.resize(16 * 16);
    HDC screen = GetDC(nullptr);
    // An icon without a colour bitmap, or a read of fewer than 16 rows, gives an empty vector,
    // which matches no icon that was read.
    if (info.hbmColor == nullptr ||
        GetDIBits(screen, info.hbmColor, 0, 16, pixels.data(), &format, DIB_RGB_COLORS) != 16) {
        pixels.clear();
    }
    ReleaseDC(nullptr, screen);
    // GetIconInfo creates both bitmaps for the caller, and the caller must delete them.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// This program carries the product's resources, as vantrel.exe does.
TEST(Win32Host, WindowIconsAreTheResourceIcon) {
    // The 16 x 16 image of this executable's own icon resource with that identifier is the
    // reference the window's icons are compared with.
    HICON own = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                              IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    const std::vector<std::uint32_t> wanted = icon_pixels(own);
    DestroyIcon(own);
    // 256 pixels means the resource loaded and its colour rows were read.
    ASSERT_EQ(wanted.size(), 256u);
    OpenHost open;
    ASSERT_NE(open.host, nullptr);
    std::vector<std::uint32_t> small;
    std::vector<std::uint32_t> class_small;
    bool big = false;
    PageSetup page;
    page.ready = [&] {
        HWND window = window_of_this_thread();
        small =
            icon_pixels(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)));
        // Both the small icon set on the window and the one registered with its class must be the
        // resource icon.
        class_small = icon_pixels(reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM)));
        // The large icon is only checked for presence, not compared.
        big = SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0;
        open.host->close_window();
    };
    ASSERT_EQ(open.open(std::move(page)), std::nullopt);
    open.host->run_loop();
    EXPECT_EQ(small, wanted) << "the window's small icon";
    EXPECT_EQ(class_small, wanted) << "the class's small icon";
    EXPECT_TRUE(big) << "no large icon";
}

TEST(EngineOptions, FollowTheWindowsSettings) {
    const shell::AppConfig config = config::build_app_config();
    PageSetup page;
    page.start_url = "https://interview.kestrova.example/";
    page.own_origin = "https://interview.kestrova.example";
    const auto options = shell::platform::engine_options(config, config.windows.front(), page,
                                                         "C:\\Users\\x\\AppData\\Local");
    // The user data folder is the local folder with the application's identifier appended.
    EXPECT_EQ(options.user_data_folder, "C:\\Users\\x\\AppData\\Local\\com.mirovane.app");
    EXPECT_EQ(options.user_agent,
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Mirovane/1.0");
    EXPECT_FALSE(options.developer_tools);
    EXPECT_FALSE(options.zoom_control);
    EXPECT_FALSE(options.external_drop) << "the shell takes dropped files";
    EXPECT_FALSE(options.private_mode);
    EXPECT_FALSE(options.ignore_tls_errors);
    EXPECT_TRUE(options.javascript);
    // rfind with position 0 is a starts-with test: the script begins with the top-frame check.
    EXPECT_EQ(options.document_script.rfind("if (window === window.top) {", 0), 0u)
        << "the API reaches frames";
    EXPECT_NE(options.document_script.find(shell::platform::POSTED_MESSAGE_FUNCTION),
              std::string::npos);
    // An empty local folder gives an empty user data folder.
    EXPECT_EQ(
        shell::platform::engine_options(config, config.windows.front(), page, "").user_data_folder,
        "")
        << "no local folder: the engine's default place";
}

TEST(EngineOptions, PostedMessagesSplitIntoTokenIdAndBody) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string posted;
        bool accepted;
        std::optional<std::uint64_t> id;
        std::string body;
    };
    // A posted message is the 32-character token, an optional id that ends at the first space,
    // then the body.
    const Case cases[] = {
        {token + R"(7 {"id":7})", true, 7, R"({"id":7})"},
        {token + R"( {"id":7})", true, std::nullopt, R"({"id":7})"},  // the bridge read no id
        {token + "0 a b c", true, 0, "a b c"},                        // the first space ends the id
        {token + "12 ", true, 12, ""},  // an empty body is the bridge's to refuse
        {token + "9007199254740991 {}", true, 9007199254740991u, "{}"},
        {token + "9007199254740992 {}", true, std::nullopt, "{}"},  // beyond a safe integer
        {token + "-1 {}", true, std::nullopt, "{}"},
        {token + "null {}", true, std::nullopt, "{}"},
        {token + "1.5 {}", true, std::nullopt, "{}"},
        {token + R"({"id":1})", false, std::nullopt, ""},  // no id field: not this wire
        {token, false, std::nullopt, ""},
        {token.substr(1) + " {}", false, std::nullopt, ""},
        {"0123456789ABCDEF0123456789ABCDEF1 {}", false, std::nullopt, ""},
        {"", false, std::nullopt, ""},
        {"not a token at all, but long enough to be one 1 {}", false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto message = shell::platform::posted_page_message("https://a.example/", c.posted);
        // Stops at the first message whose acceptance differs, since the fields below would then
        // mean nothing.
        ASSERT_EQ(message.has_value(), c.accepted) << c.posted;
        if (message) {
            EXPECT_EQ(message->page_url, "https://a.example/");
            EXPECT_EQ(message->token, token);
            EXPECT_EQ(message->id, c.id) << c.posted;
            EXPECT_EQ(message->body, c.body) << c.posted;
        }
    }
}

TEST(ConfigurationThread, Has8MiBReservedAndItsSystemName) {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    std::wstring name;
    // The stack size and the name are read from inside the started thread.
    shell::run_on_thread_with_stack("config-builder", shell::CONFIG_THREAD_STACK_BYTES, [&] {
        GetCurrentThreadStackLimits(&low, &high);
        using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        // GetThreadDescription is looked up by name at run time; if it is absent, name stays empty
        // and the name check fails.
        auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        PWSTR description = nullptr;
        if (get_description != nullptr &&
            SUCCEEDED(get_description(GetCurrentThread(), &description))) {
            name = description;
            LocalFree(description);
        }
    });
    // The reserved range from the stack limits must be exactly 8 MiB, 8 << 20 bytes.
    EXPECT_EQ(high - low, ULONG_PTR{8} << 20);
    EXPECT_EQ(name, L"config-builder");
}

// In a child copy of this program: an exception on a started thread.
constexpr const wchar_t* FATAL_CHILD_VARIABLE = L"VANTREL_TEST_FATAL_CHILD";

TEST(FatalError, OnAThreadWritesItsReportAndEndsByFailFast) {
    // With a null buffer the call returns the size the value needs, which is above zero only when
    // the variable is set and not empty.
    if (GetEnvironmentVariableW(FATAL_CHILD_VARIABLE, nullptr, 0) > 0) {
        // The handlers are installed before the throwing thread starts, so its uncaught exception
        // reaches them.
        shell::install_fatal_handlers();
        shell::run_on_thread_with_stack("config-builder", shell::CONFIG_THREAD_STACK_BYTES,
                                        [] { throw std::runtime_error("no configuration"); });
        return;  // not reached
    }
    // Runs this same test executable again, filtered to this one test and with the variable set,
    // so the child takes the branch above.
    Program child(beside_this_test(L"win32_window_tests.exe"),
                  L"--gtest_filter=FatalError.OnAThreadWritesItsReportAndEndsByFailFast",
                  {{FATAL_CHILD_VARIABLE, L"1"}});
    ASSERT_TRUE(child.started());
    // STATUS_STACK_BUFFER_OVERRUN, which Windows gives every fail-fast.
    EXPECT_EQ(child.wait_for_exit(60'000), std::optional<DWORD>(0xC0000409));
    // The report must name the thread and carry the exception's message.
    EXPECT_NE(child.output().find(
                  "fatal error on thread 'config-builder': uncaught exception: no configuration"),
              std::string::npos)
        << child.output();
}

}  // namespace
}  // namespace vantrel::testing
