// On the Windows build (under Wine here, with an X display): a whole scan
// that finds nothing beside the process reading as it was before (opened
// with PROCESS_QUERY_INFORMATION | PROCESS_VM_READ), without and with
// engine processes (the tests' Memory_Hog.exe, found beside this
// program); then the reading of windows hidden from capture beside the
// process reading, per scan, with 10, 100 and 1,000 visible windows of
// another process (the test helper window_owner.exe, found there too).
//
//   readings_bench.exe [ROUNDS]
//
// Google Benchmark is not built for Windows here, so this is a small harness
// of its own: wall-clock time per call, which includes the work that Wine's
// server does for the caller, as the median of ROUNDS (default 9) rounds in
// which the readings take turns. The figures that count are the scan divided
// by the process reading as before, and the window reading divided by the
// process reading, each in the same round.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "watch/machine.hpp"
#include "watch/platform/windows/working_set.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"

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

// Any reading of the windows walks the list at least once.
void bare_enumeration() {
    EnumWindows(&visit_nothing, 0);
}

// The process reading as it was before every reading asked for the limited
// right alone: the snapshot, and each working set opened with
// PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
HANDLE WINAPI open_as_before(DWORD, BOOL inherit, DWORD pid) {
    return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, inherit, pid);
}

void process_reading_as_before() {
    const std::vector<vantrel::ProcessInfo> processes = vantrel::snapshot_processes();
    for (const vantrel::ProcessInfo& process : processes) {
        (void)vantrel::read_working_set_with(process.pid, &open_as_before);
    }
    processes_read = processes.size();
}

// A whole scan that finds nothing, against the process reading as it was, in
// turns: what a scan costs now beyond the readings it always took (the
// rules, and with an engine the start times its ancestry asks for).
// `children` memory hogs of this program stand in for the engine's
// processes, with this program as the engine's root when `engine` holds.
void scan_without_finding(int rounds, int children, bool engine) {
    std::vector<std::unique_ptr<WindowsChild>> hogs;
    for (int i = 0; i < children; ++i) {
        hogs.push_back(
            std::make_unique<WindowsChild>(beside_this_program(L"Memory_Hog.exe"), L"0"));
        hogs.back()->wait_for_line("ready");
    }
    vantrel::Machine machine = vantrel::system_machine();
    if (engine) {
        const std::uint32_t root = GetCurrentProcessId();
        machine.engine_processes = [root] { return vantrel::EngineProcesses{{root}, ""}; };
    }
    vantrel::WatchState state;
    (void)vantrel::run_scan(state, machine);  // the baseline
    std::size_t findings = 0;
    const auto scan = [&] { findings += vantrel::run_scan(state, machine).suspicious.size(); };
    const int scan_calls = calls_for(scan);
    const int before_calls = calls_for(&process_reading_as_before);
    const int now_calls = calls_for(&process_reading);
    std::vector<double> scan_us;
    std::vector<double> before_us;
    std::vector<double> reading_us;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double scanned = 0;
        double before = 0;
        if (round % 2 == 0) {
            scanned = per_call_us(scan, scan_calls);
            before = per_call_us(&process_reading_as_before, before_calls);
        } else {
            before = per_call_us(&process_reading_as_before, before_calls);
            scanned = per_call_us(scan, scan_calls);
        }
        reading_us.push_back(per_call_us(&process_reading, now_calls));
        scan_us.push_back(scanned);
        before_us.push_back(before);
        ratios.push_back(scanned / before);
    }
    std::printf("| %s | %zu | %.0f µs | %.0f µs | %.0f µs | %.3f | %zu |\n",
                engine ? "this program and its hogs" : "none", processes_read, median(before_us),
                median(reading_us), median(scan_us), median(ratios), findings);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::printf(
        "| engine's processes | processes | process reading as before | process reading "
        "| scan | scan / reading as before | findings |\n"
        "|---|---|---|---|---|---|---|\n");
    scan_without_finding(rounds, 0, false);
    scan_without_finding(rounds, 6, true);
    std::printf("\n");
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
