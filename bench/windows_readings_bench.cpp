// On the Windows build (under Wine here, with an X display): the capture
// reading (who records or holds a camera) beside the process reading, with an
// empty consent store and with one of 40 programs in it using both; the machine
// record (cameras and session) beside the process reading, with 0 and 3
// cameras registered; a whole scan
// that finds nothing beside the process reading as it was before (the
// working set alone, opened with PROCESS_QUERY_INFORMATION |
// PROCESS_VM_READ; now the start time comes with it), without and with
// engine processes (the tests' Memory_Hog.exe, found beside this program),
// known by this program as their root or by their folder;
// then the window reading beside the process reading, per scan, with 10, 100
// and 1,000 windows of another process (the test helper window_owner.exe,
// found there too). Besides its plain windows the helper shows one overlay
// and one ordinary always-on-top window, so that the reading also takes its
// long way once. First of all, the check of who vouches for a program
// (check_signature, once per file in the program) beside the process reading,
// for the signed copies that tests/windows/sign_programs.sh --bench writes
// beside this program: a small signed file, one of 60 MiB (its whole hash
// checked), one of 100 MiB (past the largest file whose hash is checked: the
// signer's name only), and a small unsigned one.
//
//   sign_programs.sh --bench versioned_hog.exe DIR_OF_THIS_PROGRAM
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
// After windows.h, which it needs.
#include <psapi.h>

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
#include "readings/windows_consent.hpp"
#include "watch/diagnostics.hpp"
#include "watch/engine_set.hpp"
#include "watch/machine.hpp"
#include "watch/platform/windows/consent_store_watch.hpp"
#include "watch/platform/windows/machine_readings.hpp"
#include "watch/platform/windows/process_lists.hpp"
#include "watch/platform/windows/signature_check.hpp"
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

// Two readings timed in turns, the first first in every other round, so that
// a load on the shared machine falls on both alike: the medians of each and of
// their ratio (the first over the second). `each_round` runs after both.
struct InTurns {
    double first_us = 0;
    double second_us = 0;
    double ratio = 0;
};

InTurns in_turns(
    int rounds, const std::function<void()>& first, const std::function<void()>& second,
    const std::function<void()>& each_round = [] {}) {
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
        each_round();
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
            (void)vantrel::measure_process(process.pid);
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
// right alone and before the start time came with the working set: the
// snapshot, and each working set alone, opened with
// PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
void process_reading_as_before() {
    const std::vector<vantrel::ProcessInfo> processes = vantrel::toolhelp_snapshot();
    for (const vantrel::ProcessInfo& process : processes) {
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

// A whole scan that finds nothing, against the process reading as it was, in
// turns: what a scan costs now beyond the readings it always took (the
// rules, and with an engine the start times its ancestry asks for, and by its
// folder the executables of this program's children, read once per process).
// `children` memory hogs of this program stand in for the engine's
// processes.
void scan_without_finding(int rounds, int children, Engine engine) {
    std::vector<std::unique_ptr<WindowsChild>> hogs;
    for (int i = 0; i < children; ++i) {
        hogs.push_back(
            std::make_unique<WindowsChild>(beside_this_program(L"Memory_Hog.exe"), L"0"));
        hogs.back()->wait_for_line("ready");
    }
    vantrel::Machine machine = vantrel::system_machine();
    const std::uint32_t own = GetCurrentProcessId();
    vantrel::EngineProcesses processes;
    processes.paths = vantrel::PathRules::windows;
    if (engine == Engine::root) {
        processes.roots = {{own, vantrel::read_start_time(own)}};
    } else if (engine == Engine::folder) {
        processes.helper_folder = vantrel::executable_folder(vantrel::read_executable_path(own),
                                                             vantrel::PathRules::windows);
    }
    if (engine != Engine::none) {
        machine.engine_processes = [processes] { return processes; };
    }
    vantrel::WatchState state;
    (void)vantrel::run_scan(state, machine);  // the baseline
    std::size_t findings = 0;
    const auto scan = [&] { findings += vantrel::run_scan(state, machine).suspicious.size(); };
    const int now_calls = calls_for(&process_reading);
    std::vector<double> reading_us;
    const InTurns timed = in_turns(rounds, scan, &process_reading_as_before, [&] {
        reading_us.push_back(per_call_us(&process_reading, now_calls));
    });
    const char* const engines[] = {"none", "this program and its hogs",
                                   "its hogs, by their folder"};
    std::printf("| %s | %zu | %.0f µs | %.0f µs | %.0f µs | %.3f | %zu |\n",
                engines[static_cast<int>(engine)], processes_read, timed.second_us,
                median(reading_us), timed.first_us, timed.ratio, findings);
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

// The check of each file, uncached, against the process reading of a scan,
// in turns.
void compare_signature_checks(int rounds) {
    std::printf(
        "\n| file | bytes | answer | processes | process reading | signature check | ratio |\n"
        "|---|---|---|---|---|---|---|\n");
    for (const wchar_t* name :
         {L"signed_hog.exe", L"signed_60_mib.exe", L"signed_100_mib.exe", L"unsigned_hog.exe"}) {
        const std::optional<vantrel::FileIdentity> file =
            vantrel::identify_file(beside_this_program(name));
        if (!file) {
            std::printf("| %ls | missing: run sign_programs.sh --bench | | | | | |\n", name);
            continue;
        }
        vantrel::ProgramOrigin answer;
        const auto check = [&] { answer = vantrel::check_signature(*file); };
        const InTurns timed = in_turns(rounds, check, &process_reading);
        std::printf("| %ls | %llu | %s, \"%s\" | %zu | %.0f µs | %.0f µs | %.3f |\n", name,
                    static_cast<unsigned long long>(file->size), answer.signer.c_str(),
                    answer.signature.c_str(), processes_read, timed.second_us, timed.first_us,
                    timed.ratio);
        std::fflush(stdout);
    }
}

std::size_t capture_users = 0;

void capture_reading() {
    capture_users = vantrel::read_capture_use().users.size();
}

// One whole read of the consent stores, as after a change notice.
void consent_store_read() {
    vantrel::ConsentStoreWatch watch(vantrel::system_consent_stores());
    (void)watch.in_use();
}

// The capture reading of a scan (under Wine: the audio thread's round, which
// finds no sessions, and the consent stores) beside the process reading, with
// an empty store, then with 40 programs in it of which one, running, uses the
// microphone and the camera; and one whole read of the store.
void compare_capture_reading(int rounds) {
    std::printf(
        "\n| consent store | processes | process reading | capture reading | ratio | users "
        "| one read of the store |\n|---|---|---|---|---|---|---|\n");
    for (int programs : {0, 40}) {
        std::vector<std::unique_ptr<vantrel::testing::ConsentEntryKey>> entries;
        std::unique_ptr<WindowsChild> user;
        if (programs > 0) {
            user = std::make_unique<WindowsChild>(beside_this_program(L"Memory_Hog.exe"), L"0");
            user->wait_for_line("ready");
            const std::wstring in_use =
                vantrel::testing::consent_name_of(beside_this_program(L"Memory_Hog.exe"));
            for (const wchar_t* capability : {L"microphone", L"webcam"}) {
                entries.push_back(std::make_unique<vantrel::testing::ConsentEntryKey>(
                    HKEY_CURRENT_USER, vantrel::testing::SYSTEM_CONSENT_STORE, capability, in_use));
                entries.back()->times(vantrel::testing::STARTED, 0);
            }
            for (int i = 1; i < programs; ++i) {
                entries.push_back(std::make_unique<vantrel::testing::ConsentEntryKey>(
                    HKEY_CURRENT_USER, vantrel::testing::SYSTEM_CONSENT_STORE, L"microphone",
                    L"C:#Program Files#Bench " + std::to_wstring(i) + L"#bench.exe"));
                entries.back()->times(vantrel::testing::STARTED, vantrel::testing::STARTED + 1);
            }
        }
        const int store_calls = calls_for(&consent_store_read);
        std::vector<double> store_us;
        const InTurns timed = in_turns(rounds, &capture_reading, &process_reading, [&] {
            store_us.push_back(per_call_us(&consent_store_read, store_calls));
        });
        std::printf("| %d programs | %zu | %.0f µs | %.0f µs | %.3f | %zu | %.0f µs |\n", programs,
                    processes_read, timed.second_us, timed.first_us, timed.ratio, capture_users,
                    median(store_us));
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
    // Each check logs a line: away from the tables.
    vantrel::set_diagnostic_stream(vantrel::LineStream::standard_error);
    compare_signature_checks(rounds);
    compare_capture_reading(rounds);
    compare_machine_reading(rounds);
    std::printf(
        "| engine's processes | processes | process reading as before | process reading "
        "| scan | scan / reading as before | findings |\n"
        "|---|---|---|---|---|---|---|\n");
    scan_without_finding(rounds, 0, Engine::none);
    scan_without_finding(rounds, 6, Engine::root);
    scan_without_finding(rounds, 6, Engine::folder);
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
