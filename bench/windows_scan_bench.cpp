// A whole scan that finds nothing beside the process reading as it was before
// (the working set alone, opened with PROCESS_QUERY_INFORMATION |
// PROCESS_VM_READ; now the start time comes with the listing), without and
// with engine processes (the tests' Memory_Hog.exe, found beside this
// program), known by this program as their root or by their folder; and the
// scan with one call a scan against the scan on Toolhelp with three calls a
// process, at 50, 200 and 1,000 processes.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "watch/engine_set.hpp"
#include "watch/machine.hpp"
#include "watch/platform/windows/process_lists.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"
#include "windows_bench_harness.hpp"

namespace vantrel::bench {
namespace {

// The process reading as it was before every reading asked for the limited
// right alone and before the start time came with the working set: the
// snapshot, and each working set alone, opened with
// PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
void process_reading_as_before() {
    const std::vector<ProcessInfo> processes = toolhelp_snapshot();
    for (const ProcessInfo& process : processes) {
        if (process.pid == 0 || process.pid == 4) {
            continue;
        }
        HANDLE opened =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process.pid);
        if (opened == nullptr) {
            continue;
        }
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        (void)GetProcessMemoryInfo(opened, &counters, sizeof(counters));
        CloseHandle(opened);
    }
    processes_read = processes.size();
}

// How the engine's processes are known to the scan.
enum class Engine {
    none,
    root,    // this program is the engine's root
    folder,  // no root: the hogs are the engine's by the folder they lie in
};

// What a scan costs now beyond the readings it always took (the rules, and
// with an engine the start times its ancestry asks for, and by its folder the
// executables of this program's children, read once per process).
// `children` memory hogs of this program stand in for the engine's
// processes.
void scan_without_finding(int rounds, int children, Engine engine) {
    std::vector<std::unique_ptr<testing::WindowsChild>> hogs;
    for (int i = 0; i < children; ++i) {
        hogs.push_back(std::make_unique<testing::WindowsChild>(
            testing::beside_this_program(L"Memory_Hog.exe"), L"0"));
        hogs.back()->wait_for_line("ready");
    }
    Machine machine = system_machine();
    const std::uint32_t own = GetCurrentProcessId();
    EngineProcesses processes;
    processes.paths = PathRules::windows;
    if (engine == Engine::root) {
        processes.roots = {{own, read_start_time(own)}};
    } else if (engine == Engine::folder) {
        processes.helper_folder = executable_folder(read_executable_path(own), PathRules::windows);
    }
    if (engine != Engine::none) {
        machine.engine_processes = [processes] { return processes; };
    }
    WatchState state;
    (void)run_scan(state, machine);  // the baseline
    std::size_t findings = 0;
    const auto scan = [&] { findings += run_scan(state, machine).suspicious.size(); };
    const Turns timed = in_turns(rounds, {&process_reading_as_before, scan, &process_reading});
    const char* const engines[] = {"none", "this program and its hogs",
                                   "its hogs, by their folder"};
    std::printf("| %s | %zu | %.0f µs | %.0f µs | %.0f µs | %.3f | %zu |\n",
                engines[static_cast<int>(engine)], processes_read, timed.us[0], timed.us[2],
                timed.us[1], timed.ratios[1], findings);
    std::fflush(stdout);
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
        std::wstring program = testing::beside_this_program(L"Memory_Hog.exe");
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

}  // namespace

void compare_scans_without_finding(int rounds) {
    std::printf(
        "| engine's processes | processes | process reading as before | process reading "
        "| scan | scan / reading as before | findings |\n"
        "|---|---|---|---|---|---|---|\n");
    scan_without_finding(rounds, 0, Engine::none);
    scan_without_finding(rounds, 6, Engine::root);
    scan_without_finding(rounds, 6, Engine::folder);
    std::printf("\n");
}

// Toolhelp leaves three calls a process (open, read the working set, close)
// to the scan; this benchmark's quiet memory hogs make up the number.
void compare_process_listings(int rounds) {
    std::printf(
        "\n| processes | scan: Toolhelp + 3 calls a process | scan: one call | one call / "
        "three calls a process |\n|---|---|---|---|\n");
    QuietHogs hogs;
    Machine one_call = system_machine();
    Machine three_calls = system_machine();
    three_calls.snapshot_processes = [] { return toolhelp_snapshot(); };
    for (const std::size_t target : {50u, 200u, 1000u}) {
        while (snapshot_processes().size() < target) {
            if (!hogs.start_one()) {
                std::fprintf(stderr, "no more processes could be started\n");
                return;
            }
        }
        WatchState with_one_call;
        WatchState with_three_calls;
        std::size_t listed = 0;
        const auto scan_one_call = [&] {
            listed = snapshot_processes().size();
            (void)run_scan(with_one_call, one_call);
        };
        const auto scan_three_calls = [&] { (void)run_scan(with_three_calls, three_calls); };
        (void)run_scan(with_one_call, one_call);  // the baselines
        (void)run_scan(with_three_calls, three_calls);
        const Turns timed = in_turns(rounds, {scan_three_calls, scan_one_call});
        std::printf("| %zu | %.2f ms | %.3f ms | %.4f |\n", listed, timed.us[0] / 1000,
                    timed.us[1] / 1000, timed.ratios[1]);
        std::fflush(stdout);
    }
}

}  // namespace vantrel::bench
