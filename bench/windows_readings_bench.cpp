// The machine record (cameras and session) beside the process reading, with 0
// and 3 cameras registered; then the reading of windows hidden from capture
// beside the process reading, per scan, with 10, 100 and 1,000 visible
// windows of another process (the test helper window_owner.exe, which this
// program finds beside itself), on the Windows build: under Wine here, with an
// X display.
//
//   readings_bench.exe [ROUNDS]
//
// Google Benchmark is not built for Windows here, so this is a small harness
// of its own: wall-clock time per call, which includes the work that Wine's
// server does for the caller, as the median of ROUNDS (default 9) rounds in
// which the readings take turns. The figures that count are the machine and
// the window readings divided by the process reading in the same round.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_cameras.hpp"
#include "readings/windows_child.hpp"
#include "watch/platform/windows/machine_readings.hpp"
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

void window_reading() {
    (void)vantrel::list_hidden_from_capture();
}

struct WindowCount {
    std::size_t all = 0;
    std::size_t visible = 0;
};

BOOL CALLBACK count_window(HWND window, LPARAM count) {
    auto& counted = *reinterpret_cast<WindowCount*>(count);
    ++counted.all;
    counted.visible += IsWindowVisible(window) ? 1 : 0;
    return TRUE;
}

BOOL CALLBACK visit_nothing(HWND, LPARAM) {
    return TRUE;
}

std::size_t cameras_read = 0;

void machine_reading() {
    const std::optional<vantrel::MachineRecord> record = vantrel::read_machine_record();
    cameras_read = record ? record->cameras.size() : 0;
}

// The machine record (COM, DirectShow's device enumerator, the session readings)
// per scan beside the process reading, with 0 and 3 cameras registered by the
// benchmark in the video-input category (removed again at its end).
void compare_machine_reading(int rounds) {
    std::printf(
        "\n| cameras | processes | process reading | machine reading | ratio |\n"
        "|---|---|---|---|---|\n");
    for (int registered : {0, 3}) {
        std::vector<std::unique_ptr<vantrel::testing::RegisteredCamera>> cameras;
        for (int i = 0; i < registered; ++i) {
            cameras.push_back(std::make_unique<vantrel::testing::RegisteredCamera>(
                L"{5C2CD55C-92AD-4999-8666-912BD3E700B" + std::to_wstring(i) + L"}",
                L"Bench Camera " + std::to_wstring(i),
                i == 0 ? std::wstring(vantrel::testing::USB_DEVICE_PATH) : std::wstring()));
        }
        const int process_calls = calls_for(&process_reading);
        const int machine_calls = calls_for(&machine_reading);
        std::vector<double> process_us;
        std::vector<double> machine_us;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            double process = 0;
            double machine = 0;
            if (round % 2 == 0) {
                process = per_call_us(&process_reading, process_calls);
                machine = per_call_us(&machine_reading, machine_calls);
            } else {
                machine = per_call_us(&machine_reading, machine_calls);
                process = per_call_us(&process_reading, process_calls);
            }
            process_us.push_back(process);
            machine_us.push_back(machine);
            ratios.push_back(machine / process);
        }
        std::printf("| %zu | %zu | %.0f µs | %.0f µs | %.3f |\n", cameras_read, processes_read,
                    median(process_us), median(machine_us), median(ratios));
        std::fflush(stdout);
    }
}

// Any reading of the windows walks the list at least once.
void bare_enumeration() {
    EnumWindows(&visit_nothing, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    compare_machine_reading(rounds);
    std::printf(
        "| windows of another process | top-level windows (visible) | processes "
        "| process reading | window reading | ratio | EnumWindows alone | per process "
        "| per window |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    for (int windows : {10, 100, 1000}) {
        WindowsChild owner(beside_this_program(L"window_owner.exe"), std::to_wstring(windows));
        std::optional<std::string> line;
        while ((line = owner.read_line()) && *line != "ready" && *line != "no window") {
        }
        if (!line || *line != "ready") {
            std::fprintf(stderr, "window_owner could not open its windows (no X display?)\n");
            return 1;
        }
        WindowCount count;
        EnumWindows(&count_window, reinterpret_cast<LPARAM>(&count));

        const int process_calls = calls_for(&process_reading);
        const int window_calls = calls_for(&window_reading);
        const int bare_calls = calls_for(&bare_enumeration);
        std::vector<double> process_us;
        std::vector<double> window_us;
        std::vector<double> bare_us;
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            // Taking turns, so that a load on the shared machine falls on both alike.
            double process = 0;
            double window = 0;
            if (round % 2 == 0) {
                process = per_call_us(&process_reading, process_calls);
                window = per_call_us(&window_reading, window_calls);
            } else {
                window = per_call_us(&window_reading, window_calls);
                process = per_call_us(&process_reading, process_calls);
            }
            bare_us.push_back(per_call_us(&bare_enumeration, bare_calls));
            process_us.push_back(process);
            window_us.push_back(window);
            ratios.push_back(window / process);
        }
        std::printf(
            "| %d | %zu (%zu) | %zu | %.0f µs | %.0f µs | %.3f | %.0f µs | %.0f µs "
            "| %.1f µs |\n",
            windows, count.all, count.visible, processes_read, median(process_us),
            median(window_us), median(ratios), median(bare_us),
            median(process_us) / static_cast<double>(processes_read),
            median(window_us) / static_cast<double>(count.all));
        std::fflush(stdout);
    }
    return 0;
}
