// The window reading beside the process reading, per scan, with 10, 100 and
// 1,000 windows of another process (the test helper window_owner.exe, found
// beside this program). Besides its plain windows the helper shows one
// overlay and one ordinary always-on-top window, so that the reading also
// takes its long way once. Beside it, the orders of questions that the
// reading does not take, to show what each step of its order saves.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "watch/readings.hpp"
#include "windows_bench_harness.hpp"

namespace vantrel::bench {
namespace {

std::size_t windows_listed = 0;

void window_reading() {
    windows_listed = list_windows().size();
}

BOOL CALLBACK collect(HWND window, LPARAM windows) {
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
    return TRUE;
}

std::vector<HWND> listed_by_enum_windows() {
    std::vector<HWND> windows;
    EnumWindows(&collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<HWND> listed_by_desktop() {
    std::vector<HWND> windows;
    EnumDesktopWindows(nullptr, &collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// The orders not taken. Each asks what the reading needs to settle every
// window, in another order or through EnumWindows.

// EnumWindows, then the extended style of every window (no stop at the end of
// the topmost windows).
void enum_windows_every_style() {
    for (HWND window : listed_by_enum_windows()) {
        DWORD affinity = 0;
        (void)GetWindowDisplayAffinity(window, &affinity);
        (void)GetWindowLongPtrW(window, GWL_EXSTYLE);
    }
}

// The desktop's list, then the extended style of every window.
void every_style() {
    for (HWND window : listed_by_desktop()) {
        DWORD affinity = 0;
        (void)GetWindowDisplayAffinity(window, &affinity);
        (void)GetWindowLongPtrW(window, GWL_EXSTYLE);
    }
}

// The desktop's list, then visibility first, as IsWindowVisible, then the
// owner and the extended style of each shown window: the order that asks what
// is on the screen before what kind of window it is.
void visibility_first() {
    for (HWND window : listed_by_desktop()) {
        DWORD affinity = 0;
        (void)GetWindowDisplayAffinity(window, &affinity);
        if (!IsWindowVisible(window)) {
            continue;
        }
        DWORD pid = 0;
        (void)GetWindowThreadProcessId(window, &pid);
        (void)GetWindowLongPtrW(window, GWL_EXSTYLE);
    }
}

struct WindowCount {
    std::size_t all = 0;
    std::size_t visible = 0;
    std::size_t topmost = 0;
};

BOOL CALLBACK count_window(HWND window, LPARAM count) {
    auto& counted = *reinterpret_cast<WindowCount*>(count);
    ++counted.all;
    counted.visible += IsWindowVisible(window) ? 1 : 0;
    counted.topmost += (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0 ? 1 : 0;
    return TRUE;
}

}  // namespace

bool compare_window_readings(int rounds) {
    std::printf(
        "| windows of another process | top-level windows (shown, topmost) | processes "
        "| process reading | window reading | ratio | listed "
        "| EnumWindows, every style | every style | visibility first |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    for (int windows : {10, 100, 1000}) {
        testing::WindowsChild owner(testing::beside_this_program(L"window_owner.exe"),
                                    std::to_wstring(windows) + L" overlay topmost");
        std::optional<std::string> line;
        while ((line = owner.read_line()) && *line != "ready" && *line != "no window") {
        }
        if (!line || *line != "ready") {
            std::fprintf(stderr, "window_owner could not open its windows (no X display?)\n");
            return false;
        }
        WindowCount count;
        EnumWindows(&count_window, reinterpret_cast<LPARAM>(&count));
        const Turns timed =
            in_turns(rounds, {&process_reading, &window_reading, &enum_windows_every_style,
                              &every_style, &visibility_first});
        const auto ms = [&](std::size_t i) { return timed.us[i] / 1000.0; };
        std::printf(
            "| %d | %zu (%zu, %zu) | %zu | %.2f ms | %.3f ms | %.3f | %zu | %.2f ms | %.2f ms "
            "| %.2f ms |\n",
            windows, count.all, count.visible, count.topmost, processes_read, ms(0), ms(1),
            timed.ratios[1], windows_listed, ms(2), ms(3), ms(4));
        std::fflush(stdout);
    }
    return true;
}

}  // namespace vantrel::bench
