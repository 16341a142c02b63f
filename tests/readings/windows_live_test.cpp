// The readings against the real Win32 calls (run under Wine by ctest).
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "readings/live_readings.hpp"
#include "readings/windows_child.hpp"
#include "support/fake_machine.hpp"
#include "watch/file_checks.hpp"
#include "watch/platform/windows/process_lists.hpp"
#include "watch/platform/windows/process_measure.hpp"
#include "watch/platform/windows/program_info.hpp"
#include "watch/platform/windows/signature_check.hpp"
#include "watch/platform/windows/start_time.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::find_process;
using testing::MiB;
using testing::take_every_reading;
using testing::WindowsChild;

// One entry of the system's handle table (SystemExtendedHandleInformation).
struct HandleEntry {
    void* object;
    ULONG_PTR owner_pid;
    ULONG_PTR handle_value;
    ULONG granted_access;
    USHORT creator_back_trace_index;
    USHORT object_type_index;
    ULONG handle_attributes;
    ULONG reserved;
};
struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};
constexpr ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
constexpr LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);

// The handles this process holds. GetProcessHandleCount would be the plain
// way, but Wine always answers 0 to it; the system's handle table is counted
// the same on Windows and on Wine.
std::size_t own_handle_count() {
    std::vector<ULONG_PTR> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        const auto bytes = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
        const NTSTATUS status = NtQuerySystemInformation(
            static_cast<SYSTEM_INFORMATION_CLASS>(SYSTEM_EXTENDED_HANDLE_INFORMATION),
            buffer.data(), bytes, &needed);
        if (status == STATUS_INFO_LENGTH_MISMATCH) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        EXPECT_EQ(status, 0);
        const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
        std::size_t own = 0;
        for (ULONG_PTR i = 0; status == 0 && i < table->count; ++i) {
            own += table->entries[i].owner_pid == GetCurrentProcessId() ? 1 : 0;
        }
        return own;
    }
}

// Its file is named with capitals, so that the snapshot's lower-casing shows.
WindowsChild start_memory_hog(int mib) {
    return WindowsChild(beside_this_program(L"Memory_Hog.exe"), std::to_wstring(mib));
}

TEST(WindowsSnapshot, HoldsTheOwnProcessByItsExecutableName) {
    const std::optional<ProcessInfo> self =
        find_process(snapshot_processes(), GetCurrentProcessId());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->name, "windows_readings_tests.exe");
}

TEST(WindowsSnapshot, AChildAppearsIsMeasuredAndIsGoneAfterItExits) {
    WindowsChild child = start_memory_hog(40);
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));

    const std::optional<ProcessInfo> listed = find_process(snapshot_processes(), child.pid());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, "memory_hog.exe");
    const std::optional<std::uint64_t> working_set = measure_process(child.pid()).working_set;
    ASSERT_TRUE(working_set);
    EXPECT_GE(*working_set, 40 * MiB);

    child.close_stdin();
    ASSERT_TRUE(child.wait_for_exit(10'000));
    EXPECT_EQ(child.release(), 0u);
    // Gone from the listing; an exited process object may still be opened for
    // a while, so only the listing tells.
    EXPECT_FALSE(find_process(snapshot_processes(), child.pid()));
}

using Snapshot = std::vector<ProcessInfo>;

// Working sets read a moment apart: within 2 MiB or a tenth.
bool about_equal(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t difference = a > b ? a - b : b - a;
    return difference <= std::max<std::uint64_t>(2 * MiB, std::max(a, b) / 10);
}

// The one call against the fallback on the same live processes: Toolhelp's
// entries, each opened for its working set and creation time.
TEST(WindowsSnapshot, OneCallAgreesWithToolhelpAndTheOpenedProcesses) {
    WindowsChild child = start_memory_hog(40);
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const Snapshot before = toolhelp_snapshot();
    const std::optional<Snapshot> one_call =
        list_system_processes_with(nt_query_system_information());
    const Snapshot after = toolhelp_snapshot();
    ASSERT_TRUE(one_call);
    std::size_t compared = 0;
    for (const ProcessInfo& listed : before) {
        if (!find_process(after, listed.pid)) {
            continue;  // ended meanwhile
        }
        const std::optional<ProcessInfo> found = find_process(*one_call, listed.pid);
        ASSERT_TRUE(found) << listed.pid << " " << listed.name;
        EXPECT_EQ(found->name, listed.name) << listed.pid;
        EXPECT_EQ(found->parent_pid, listed.parent_pid) << listed.name;
        EXPECT_TRUE(found->working_set_listed);
        if (const std::optional<std::uint64_t> opened = measure_process(listed.pid).working_set) {
            ASSERT_TRUE(found->working_set) << listed.name;
            EXPECT_TRUE(about_equal(*found->working_set, *opened))
                << listed.name << ": " << *found->working_set << " against " << *opened;
        }
        if (const std::optional<std::uint64_t> created = read_start_time(listed.pid)) {
            EXPECT_EQ(found->start_time, created) << listed.name;
        }
        ++compared;
    }
    for (const ProcessInfo& listed : *one_call) {
        if (find_process(before, listed.pid) || find_process(after, listed.pid)) {
            continue;
        }
        ADD_FAILURE() << "only the one call lists " << listed.pid << " " << listed.name;
    }
    EXPECT_GE(compared, 3u) << "Wine's own processes, this one and the hog";
    const std::optional<ProcessInfo> hog = find_process(*one_call, child.pid());
    ASSERT_TRUE(hog && hog->working_set && hog->start_time);
    EXPECT_GE(*hog->working_set, 40 * MiB);
    EXPECT_EQ(hog->parent_pid, GetCurrentProcessId());
    EXPECT_EQ(hog->start_time, read_start_time(child.pid()));
}

NTSTATUS NTAPI refusing_query(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG) {
    return static_cast<NTSTATUS>(0xC0000022L);  // STATUS_ACCESS_DENIED
}

// The system's call, refusing every buffer under 8 MiB as too small.
NTSTATUS NTAPI demanding_query(SYSTEM_INFORMATION_CLASS kind, PVOID data, ULONG size,
                               PULONG length) {
    constexpr ULONG DEMANDED = 8 << 20;
    if (size < DEMANDED) {
        *length = DEMANDED;
        return static_cast<NTSTATUS>(0xC0000004L);  // STATUS_INFO_LENGTH_MISMATCH
    }
    return nt_query_system_information()(kind, data, size, length);
}

TEST(WindowsSnapshot, GrowsTheBufferUntilTheSystemsListFits) {
    const std::optional<Snapshot> listed = list_system_processes_with(&demanding_query);
    ASSERT_TRUE(listed);
    EXPECT_TRUE(find_process(*listed, GetCurrentProcessId()));
}

TEST(WindowsSnapshot, FallsBackToToolhelpWhereTheOneCallFails) {
    for (const NtQuerySystemInformationFunction query :
         {&refusing_query, NtQuerySystemInformationFunction{}}) {
        const Snapshot listed = snapshot_processes_with(query);
        const std::optional<ProcessInfo> self = find_process(listed, GetCurrentProcessId());
        ASSERT_TRUE(self);
        EXPECT_EQ(self->name, "windows_readings_tests.exe");
        EXPECT_FALSE(self->working_set_listed) << "each process opened for it";
        EXPECT_EQ(self->start_time, std::nullopt);
    }
    // A scan on that listing measures every process by opening it.
    Machine machine = system_machine();
    machine.snapshot_processes = [] { return snapshot_processes_with(&refusing_query); };
    WatchState state;
    EXPECT_TRUE(run_scan(state, machine).suspicious.empty());
    WindowsChild child = start_memory_hog(40);
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const ScanResult scan = run_scan(state, machine);
    auto found = std::find_if(scan.suspicious.begin(), scan.suspicious.end(),
                              [&](const SuspiciousProcess& p) { return p.pid == child.pid(); });
    ASSERT_NE(found, scan.suspicious.end());
    EXPECT_EQ(found->reason, SuspicionReason::new_heavy_process);
    EXPECT_GE(found->memory_mb, 40u);
}

// A copy of the memory hog under another name, deleted however the test ends.
struct RenamedHog {
    explicit RenamedHog(const std::wstring& name) : path(beside_this_program(name)) {
        copied = CopyFileW(beside_this_program(L"Memory_Hog.exe").c_str(), path.c_str(), FALSE);
    }
    ~RenamedHog() { DeleteFileW(path.c_str()); }
    std::wstring path;
    bool copied = false;
};

TEST(WindowsSnapshot, LowersANonAsciiExecutableNameByTheFullUnicodeMapping) {
    RenamedHog hog(L"\u00C4RGER_\u0130.EXE");
    ASSERT_TRUE(hog.copied);
    {
        WindowsChild child(hog.path, L"0");
        ASSERT_NE(child.pid(), 0u);
        ASSERT_TRUE(child.wait_for_line("ready"));
        const std::optional<ProcessInfo> listed = find_process(snapshot_processes(), child.pid());
        ASSERT_TRUE(listed);
        // U+0130 lowers to "i" followed by U+0307 COMBINING DOT ABOVE.
        EXPECT_EQ(listed->name, "\u00E4rger_i\u0307.exe");
    }
}

TEST(WindowsWorkingSet, RisesByTheMemoryTheProcessTouches) {
    const std::optional<std::uint64_t> before = measure_process(GetCurrentProcessId()).working_set;
    ASSERT_TRUE(before);
    constexpr std::size_t size = 40 * MiB;
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(block, nullptr);
    volatile char* pages = static_cast<char*>(block);
    for (std::size_t offset = 0; offset < size; offset += 4096) {
        pages[offset] = 1;
    }
    const std::optional<std::uint64_t> after = measure_process(GetCurrentProcessId()).working_set;
    VirtualFree(block, 0, MEM_RELEASE);
    ASSERT_TRUE(after);
    EXPECT_GE(*after, *before + 39 * MiB);
    EXPECT_LE(*after, *before + 48 * MiB);
}

// What the readings asked to open, in order.
struct OpenRequest {
    DWORD pid = 0;
    DWORD access = 0;
    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};
std::vector<OpenRequest> opened;

HANDLE WINAPI recording_open(DWORD access, BOOL inherit, DWORD pid) {
    opened.push_back({pid, access});
    return OpenProcess(access, inherit, pid);
}

TEST(WindowsWorkingSet, NeverMeasuresTheIdleAndTheSystemProcess) {
    EXPECT_EQ(measure_process(0), ProcessMeasure{});
    EXPECT_EQ(measure_process(4), ProcessMeasure{});
    // Whatever runs under those ids, measuring them opens nothing.
    opened.clear();
    EXPECT_EQ(measure_process_with(0, &recording_open), ProcessMeasure{});
    EXPECT_EQ(measure_process_with(4, &recording_open), ProcessMeasure{});
    EXPECT_TRUE(measure_process_with(GetCurrentProcessId(), &recording_open).working_set);
    EXPECT_EQ(opened.size(), 1u) << "only the own process";
    // A pid that no process has cannot be opened.
    EXPECT_EQ(measure_process(0xFFFF'FFF0u), ProcessMeasure{});
}

// The start time comes with the working set, through the same open, and is
// the creation time that the child's own handle, from CreateProcessW, gives.
TEST(WindowsWorkingSet, ReadsTheStartTimeThroughTheSameOpen) {
    WindowsChild child = start_memory_hog(0);
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const std::optional<std::uint64_t> created = creation_time_of(child.handle());
    ASSERT_TRUE(created);
    opened.clear();
    const ProcessMeasure measure = measure_process_with(child.pid(), &recording_open);
    EXPECT_EQ(opened, (std::vector<OpenRequest>{{child.pid(), 0x1000}})) << "one open";
    EXPECT_TRUE(measure.working_set);
    EXPECT_EQ(measure.start_time, created);
    EXPECT_EQ(measure_process(child.pid()).start_time, created);
    EXPECT_EQ(read_start_time(child.pid()), created);
}

// Each reading of another process asks for the limited query right and no
// more: an ordinary program is granted it on an elevated process of the same
// user, which refuses PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
TEST(WindowsReadings, OpenEveryProcessWithTheLimitedQueryRightAlone) {
    const DWORD own = GetCurrentProcessId();
    opened.clear();
    EXPECT_TRUE(measure_process_with(own, &recording_open).working_set);
    EXPECT_TRUE(read_start_time_with(own, &recording_open));
    EXPECT_FALSE(read_program_with(own, &recording_open).path.empty());
    FileChecks checks([](const FileIdentity&) { return ProgramOrigin{}; });
    EXPECT_TRUE(read_origin_with(own, &recording_open, checks,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(60))
                    .settled);
    constexpr DWORD LIMITED = 0x1000;  // PROCESS_QUERY_LIMITED_INFORMATION
    EXPECT_EQ(opened, (std::vector<OpenRequest>{
                          {own, LIMITED}, {own, LIMITED}, {own, LIMITED}, {own, LIMITED}}));
}

TEST(WindowsReadings, LeaveNoHandleOpenAfter200Scans) {
    // The counter itself works: one more handle is seen.
    const std::size_t plain = own_handle_count();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(own_handle_count(), plain + 1);
    CloseHandle(event);

    // With the readings of reported processes too, every tenth scan, for
    // every process: those of processes that cannot be opened or read end
    // early. The signature of each process's file is checked afresh each
    // time, as the worker checks it.
    const auto every_reading = [](bool reported_too) {
        take_every_reading();
        for (const ProcessInfo& process : reported_too ? snapshot_processes() : Snapshot{}) {
            (void)read_start_time(process.pid);
            (void)read_program(process.pid);
            if (auto file = identify_file(image_path_of(process.pid, &OpenProcess))) {
                (void)check_signature(*file);
            }
        }
    };
    every_reading(true);  // lets any one-time set-up happen first
    const std::size_t before = own_handle_count();
    for (int i = 0; i < 200; ++i) {
        every_reading(i % 10 == 0);
    }
    EXPECT_EQ(own_handle_count(), before);
}

TEST(WindowsDisplays, ListsTheAttachedDisplaysTheSameWayTwice) {
    const std::optional<std::vector<std::string>> listed = list_attached_displays();
    ASSERT_TRUE(listed) << "Windows always knows its displays";
    const std::vector<std::string>& first = *listed;
    ASSERT_FALSE(first.empty());
    for (const std::string& name : first) {
        EXPECT_TRUE(name.starts_with("\\\\.\\DISPLAY")) << name;
    }
    EXPECT_EQ(list_attached_displays(), first);
}

TEST(WindowsClock, AgreesWithTheCLibraryClock) {
    const std::time_t before = std::time(nullptr);
    const std::uint64_t millis = now_millis();
    const std::time_t after = std::time(nullptr);
    ASSERT_GT(before, 0);
    EXPECT_GE(millis, static_cast<std::uint64_t>(before) * 1000);
    EXPECT_LT(millis, static_cast<std::uint64_t>(after + 1) * 1000);
}

TEST(WindowsScan, ReportsAHeavyProcessThatStartsAfterTheBaseline) {
    WatchState state;
    const ScanResult baseline = run_scan(state, system_machine());
    EXPECT_TRUE(baseline.suspicious.empty());

    WindowsChild child = start_memory_hog(40);
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const ScanResult scan = run_scan(state, system_machine());
    auto found = std::find_if(scan.suspicious.begin(), scan.suspicious.end(),
                              [&](const SuspiciousProcess& p) { return p.pid == child.pid(); });
    ASSERT_NE(found, scan.suspicious.end());
    EXPECT_EQ(found->name, "memory_hog.exe");
    EXPECT_EQ(found->reason, SuspicionReason::new_heavy_process);
    EXPECT_GE(found->memory_mb, 40u);
    EXPECT_EQ(found->spike_count, 0u);
    // The listing has no start times: the scan's come from the measurement.
    const std::optional<std::uint64_t> created = creation_time_of(child.handle());
    ASSERT_TRUE(created);
    EXPECT_TRUE(state.process_history.contains(ProcessKey{child.pid(), created}));
}

}  // namespace
}  // namespace vantrel
