// On the Windows build (under Wine here, with an X display): the machine
// record (cameras and session) beside the process reading, with 0 and 3
// cameras registered; a whole scan
// that finds nothing beside the process reading as it was before (opened
// with PROCESS_QUERY_INFORMATION | PROCESS_VM_READ), without and with
// engine processes (the tests' Memory_Hog.exe, found beside this program);
// then the window reading beside the process reading, per scan, with 10, 100
// and 1,000 windows of another process (the test helper window_owner.exe,
// found there too). Besides its plain windows the helper shows one overlay
// and one ordinary always-on-top window, so that the reading also takes its
// long way once.
//
//   readings_bench.exe [ROUNDS] [processes]
//
// With "processes" it times only the scan with one call a scan against the
// scan on Toolhelp with three calls a process, at 50, 200 and 1,000 processes.
//
// Google Benchmark is not built for Windows here, so this is a small harness
// of its own: wall-clock time per call, which includes the work that Wine's
// server does for the caller, as the median of ROUNDS (default 9) rounds in
// which the readings take turns. The figures that count are the machine and
// the window readings divided by the process reading in the same round. Beside it, the
// orders of questions that the reading does not take, to show what each
// step of its order saves.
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
#include "watch/machine.hpp"
#include "watch/platform/windows/machine_readings.hpp"
#include "watch/platform/windows/process_lists.hpp"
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

// Two readings timed in turns, each first in every other round: the median
// of each per call, and of the first's time over the second's.
struct InTurns {
    double first_us = 0;
    double second_us = 0;
    double ratio = 0;
};

InTurns in_turns(int rounds, const std::function<void()>& first,
                 const std::function<void()>& second) {
    const int first_calls = calls_for(first);
    const int second_calls = calls_for(second);
    std::vector<double> first_us;
    std::vector<double> second_us;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            first_us.push_back(per_call_us(first, first_calls));
            second_us.push_back(per_call_us(second, second_calls));
        } else {
            second_us.push_back(per_call_us(second, second_calls));
            first_us.push_back(per_call_us(first, first_calls));
        }
        ratios.push_back(first_us.back() / second_us.back());
    }
    return {median(first_us), median(second_us), median(ratios)};
}

std::size_t processes_read = 0;

// The process reading of a scan: the listing, and each working set it does
// not carry.
void process_reading() {
    const std::vector<vantrel::ProcessInfo> processes = vantrel::snapshot_processes();
    for (const vantrel::ProcessInfo& process : processes) {
        if (!process.working_set_listed) {
            (void)vantrel::read_working_set(process.pid);
        }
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

// The process reading as it was before every reading asked for the limited
// right alone: the snapshot, and each working set opened with
// PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
HANDLE WINAPI open_as_before(DWORD, BOOL inherit, DWORD pid) {
    return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, inherit, pid);
}

void process_reading_as_before() {
    const std::vector<vantrel::ProcessInfo> processes = vantrel::toolhelp_snapshot();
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
        const InTurns timed = in_turns(rounds, &machine_reading, &process_reading);
        std::printf("| %zu | %zu | %.0f µs | %.0f µs | %.3f |\n", cameras_read, processes_read,
                    timed.second_us, timed.first_us, timed.ratio);
        std::fflush(stdout);
    }
}

// Memory hogs with no console (so no console host each) and their input a
// pipe: they end when it closes, with the benchmark.
struct QuietHogs {
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    std::vector<HANDLE> processes;

    QuietHogs() {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        CreatePipe(&input_read, &input_write, &inheritable, 0);
        SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    }
    ~QuietHogs() {
        CloseHandle(input_write);
        for (HANDLE process : processes) {
            if (WaitForSingleObject(process, 5'000) != WAIT_OBJECT_0) {
                TerminateProcess(process, 1);
            }
            CloseHandle(process);
        }
        CloseHandle(input_read);
    }

    bool start_one() {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input_read;
        std::wstring program = beside_this_program(L"Memory_Hog.exe");
        std::wstring command_line = L"\"" + program + L"\" 0";
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            DETACHED_PROCESS, nullptr, nullptr, &startup, &started)) {
            return false;
        }
        CloseHandle(started.hThread);
        processes.push_back(started.hProcess);
        return true;
    }
};

// A scan that finds nothing with the one call a scan against the same scan
// on Toolhelp, which leaves three calls a process (open, read the working
// set, close) to the scan: at 50, 200 and 1,000 processes, this benchmark's
// quiet memory hogs making up the number.
void compare_process_listings(int rounds) {
    std::printf(
        "\n| processes | scan: Toolhelp + 3 calls a process | scan: one call | one call / "
        "three calls a process |\n|---|---|---|---|\n");
    QuietHogs hogs;
    vantrel::Machine one_call = vantrel::system_machine();
    vantrel::Machine three_calls = vantrel::system_machine();
    three_calls.snapshot_processes = [] { return vantrel::toolhelp_snapshot(); };
    for (const std::size_t target : {50u, 200u, 1000u}) {
        while (vantrel::snapshot_processes().size() < target) {
            if (!hogs.start_one()) {
                std::fprintf(stderr, "no more processes could be started\n");
                return;
            }
        }
        vantrel::WatchState with_one_call;
        vantrel::WatchState with_three_calls;
        std::size_t listed = 0;
        const auto scan_one_call = [&] {
            listed = vantrel::snapshot_processes().size();
            (void)vantrel::run_scan(with_one_call, one_call);
        };
        const auto scan_three_calls = [&] {
            (void)vantrel::run_scan(with_three_calls, three_calls);
        };
        (void)vantrel::run_scan(with_one_call, one_call);  // the baselines
        (void)vantrel::run_scan(with_three_calls, three_calls);
        const InTurns timed = in_turns(rounds, scan_one_call, scan_three_calls);
        std::printf("| %zu | %.2f ms | %.3f ms | %.4f |\n", listed, timed.second_us / 1000,
                    timed.first_us / 1000, timed.ratio);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    if (argc > 2 && std::string(argv[2]) == "processes") {
        compare_process_listings(rounds);
        return 0;
    }
    compare_machine_reading(rounds);
    std::printf(
        "| engine's processes | processes | process reading as before | process reading "
        "| scan | scan / reading as before | findings |\n"
        "|---|---|---|---|---|---|---|\n");
    scan_without_finding(rounds, 0, false);
    scan_without_finding(rounds, 6, true);
    std::printf("\n");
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
