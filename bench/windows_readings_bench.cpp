// The window reading beside the process reading, per scan, with 10, 100 and
// 1,000 windows of another process (the test helper window_owner.exe, which
// this program finds beside itself), on the Windows build: under Wine here,
// with an X display. Besides its plain windows the helper shows one overlay
// and one ordinary always-on-top window, so that the reading also takes its
// long way once.
//
//   readings_bench.exe [ROUNDS]
//
// Google Benchmark is not built for Windows here, so this is a small harness
// of its own: wall-clock time per call, which includes the work that Wine's
// server does for the caller, as the median of ROUNDS (default 9) rounds in
// which the readings take turns. The figure that counts is the window
// reading divided by the process reading in the same round. Beside it, the
// orders of questions that the reading does not take, to show what each
// step of its order saves.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "watch/readings.hpp"

namespace {

using vantrel::testing::beside_this_program;
using vantrel::testing::WindowsChild;

double now_us() {
    static const double ticks_per_us = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<double>(ticks.QuadPart) / ticks_per_us;
}

// Calls per measurement: enough for 20 ms, so that the clock's step does not count.
int calls_for(const std::function<void()>& reading) {
    int calls = 0;
    const double start = now_us();
    while (now_us() - start < 20'000 || calls < 3) {
        reading();
        ++calls;
    }
    return calls;
}

double per_call_us(const std::function<void()>& reading, int calls) {
    const double start = now_us();
    for (int i = 0; i < calls; ++i) {
        reading();
    }
    return (now_us() - start) / calls;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t processes_read = 0;

void process_reading() {
    const std::vector<vantrel::ProcessInfo> processes = vantrel::snapshot_processes();
    for (const vantrel::ProcessInfo& process : processes) {
        (void)vantrel::read_working_set(process.pid);
    }
    processes_read = processes.size();
}

std::size_t windows_listed = 0;

void window_reading() {
    windows_listed = vantrel::list_windows().size();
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

struct Measured {
    const char* name;
    void (*reading)();
    int calls = 0;
    std::vector<double> us;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::printf(
        "| windows of another process | top-level windows (shown, topmost) | processes "
        "| process reading | window reading | ratio | listed "
        "| EnumWindows, every style | every style | visibility first |\n"
        "|---|---|---|---|---|---|---|---|---|---|\n");
    for (int windows : {10, 100, 1000}) {
        WindowsChild owner(beside_this_program(L"window_owner.exe"),
                           std::to_wstring(windows) + L" overlay topmost");
        std::optional<std::string> line;
        while ((line = owner.read_line()) && *line != "ready" && *line != "no window") {
        }
        if (!line || *line != "ready") {
            std::fprintf(stderr, "window_owner could not open its windows (no X display?)\n");
            return 1;
        }
        WindowCount count;
        EnumWindows(&count_window, reinterpret_cast<LPARAM>(&count));

        std::vector<Measured> measured = {
            {"process reading", &process_reading, 0, {}},
            {"window reading", &window_reading, 0, {}},
            {"EnumWindows, every style", &enum_windows_every_style, 0, {}},
            {"every style", &every_style, 0, {}},
            {"visibility first", &visibility_first, 0, {}},
        };
        for (Measured& m : measured) {
            m.calls = calls_for(m.reading);
        }
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            // Taking turns, so that a load on the shared machine falls on all alike.
            for (std::size_t i = 0; i < measured.size(); ++i) {
                Measured& m = measured[(i + static_cast<std::size_t>(round)) % measured.size()];
                m.us.push_back(per_call_us(m.reading, m.calls));
            }
            ratios.push_back(measured[1].us.back() / measured[0].us.back());
        }
        const auto ms = [&](std::size_t i) { return median(measured[i].us) / 1000.0; };
        std::printf(
            "| %d | %zu (%zu, %zu) | %zu | %.2f ms | %.3f ms | %.3f | %zu | %.2f ms | %.2f ms "
            "| %.2f ms |\n",
            windows, count.all, count.visible, count.topmost, processes_read, ms(0), ms(1),
            median(ratios), windows_listed, ms(2), ms(3), ms(4));
        std::fflush(stdout);
    }
    return 0;
}
