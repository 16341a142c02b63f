#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "watch/app_state.hpp"
#include "watch/machine.hpp"

namespace vantrel::testing {

inline constexpr std::uint64_t MiB = 1024 * 1024;

// At the scripted 2 s between scans (FakeMachine::monotonic_step), the scans
// from one reading of the machine record to the next.
inline constexpr std::uint64_t SCANS_PER_MACHINE_READING = 5;

// The history of the process the watch knows under this pid, or nullptr.
inline const ProcessHistory* history_of(const WatchState& state, std::uint32_t pid) {
    for (const auto& [key, history] : state.process_history) {
        if (key.pid == pid) {
            return &history;
        }
    }
    return nullptr;
}

// How a snapshot gives what the scan needs of each process.
struct ListingMode {
    const char* name;  // for a test's name
    bool start_times_listed;
    bool working_sets_listed;
};

// The three ways the systems list: both main readings (Linux's held files,
// Windows' one call) give the start time and the working set in the
// snapshot; Linux's fallback lists the start time and measures the working
// set; Windows' fallback measures both.
inline constexpr ListingMode LISTING_MODES[] = {
    {"listed", true, true},
    {"startlisted", true, false},
    {"measured", false, false},
};

inline void PrintTo(const ListingMode& mode, std::ostream* out) {
    *out << mode.name;
}

// Scripted readings: the test sets what the machine shows before each scan.
struct FakeMachine {
    // Listed last in every snapshot that is not refused, and never measured, so it
    // gets no record.
    static constexpr std::uint32_t SELF_PID = 999'999;

    struct Process {
        std::uint32_t pid;
        std::string name;
        std::optional<std::uint64_t> working_set;  // nothing: cannot be measured
    };
    std::vector<Process> processes;
    bool refuse_snapshot = false;
    std::vector<std::string> displays;
    bool displays_unknown = false;  // the listing cannot tell right now
    // Atomic: the loop reads the clock after releasing the lock, while a
    // command may be scanning on another thread.
    std::atomic<std::uint64_t> clock = 1'760'000'000'000;
    std::uint64_t clock_step = 0;  // added after every clock read
    // The monotonic clock, which a scan reads once: by default each scan
    // comes 2 s after the one before, as the loop's do.
    std::atomic<std::uint64_t> monotonic = 0;
    std::uint64_t monotonic_step = 2'000;  // added after every read
    // What the window reading lists, as it stands: `windows`, then for each
    // pid in `hidden` a window of it that screen capture leaves out.
    std::vector<WindowReading> windows;
    std::vector<std::uint32_t> hidden;
    // The machine record as it stands; nothing: the cameras cannot be listed now.
    std::optional<MachineRecord> record = MachineRecord{};
    std::atomic<std::uint64_t> machine_reads = 0;  // calls of read_machine
    std::atomic<int> releases = 0;                 // calls of release_readings

    // Who started whom, and when (by pid; absent: parent 0, start unknown).
    struct Lineage {
        std::uint32_t parent_pid = 0;
        std::optional<std::uint64_t> start_time;
    };
    std::map<std::uint32_t, Lineage> lineage;
    // Whether the snapshot carries the start times (as on Linux), or they come
    // with the measurement and, for the engine's ancestry, from
    // read_start_time (as on Windows).
    bool start_times_listed = true;
    // Whether the snapshot carries the working sets too, so that the scan
    // measures no process, or they come from measure_process.
    bool working_sets_listed = false;

    void use(const ListingMode& mode) {
        start_times_listed = mode.start_times_listed;
        working_sets_listed = mode.working_sets_listed;
    }
    // The program behind each pid; its path is also the executable path.
    std::map<std::uint32_t, ProgramInfo> programs;
    // Who vouches for each pid's program; absent: empty values, settled.
    std::map<std::uint32_t, ProgramOrigin> origins;
    EngineProcesses engine;
    // What the capture reading gives, as it stands.
    CaptureReading capture;
    // How often each reading was asked for, by pid.
    std::map<std::uint32_t, int> program_reads;
    std::map<std::uint32_t, int> start_time_reads;
    std::map<std::uint32_t, int> measurements;
    std::map<std::uint32_t, int> path_reads;
    std::map<std::uint32_t, int> origin_reads;
    // The deadline of each read_origin call, in order.
    std::vector<std::chrono::steady_clock::time_point> origin_deadlines;

    void set(std::uint32_t pid, std::optional<std::uint64_t> working_set) {
        for (Process& process : processes) {
            if (process.pid == pid) {
                process.working_set = working_set;
                return;
            }
        }
        // Not `"p" + string`, which draws a false -Wrestrict from GCC 12 at
        // -O2 (GCC bug 105329).
        std::string name(1, 'p');
        name += std::to_string(pid) + ".exe";
        processes.push_back({pid, std::move(name), working_set});
    }

    void remove(std::uint32_t pid) {
        std::erase_if(processes, [&](auto& p) { return p.pid == pid; });
    }

    Machine machine() {
        return Machine{
            .snapshot_processes =
                [this] {
                    std::vector<ProcessInfo> list;
                    if (!refuse_snapshot) {
                        bool self_listed = false;
                        for (const Process& process : processes) {
                            list.push_back(listed(process));
                            self_listed = self_listed || process.pid == SELF_PID;
                        }
                        // A running system always lists the scanning process itself.
                        if (!self_listed) {
                            list.push_back(listed({SELF_PID, "vantrel.exe", std::nullopt}));
                        }
                    }
                    return list;
                },
            .release_readings = [this] { ++releases; },
            .measure_process =
                [this](std::uint32_t pid) {
                    ++measurements[pid];
                    ProcessMeasure measure;
                    for (const Process& process : processes) {
                        if (process.pid == pid) {
                            measure.working_set = process.working_set;
                        }
                    }
                    if (auto found = lineage.find(pid); found != lineage.end()) {
                        measure.start_time = found->second.start_time;
                    }
                    return measure;
                },
            .list_attached_displays =
                [this] { return displays_unknown ? std::nullopt : std::optional(displays); },
            .now_millis = [this] { return clock.fetch_add(clock_step); },
            .monotonic_millis = [this] { return monotonic.fetch_add(monotonic_step); },
            .list_windows =
                [this] {
                    std::vector<WindowReading> listed = windows;
                    for (const std::uint32_t pid : hidden) {
                        WindowReading window;
                        window.owner_pid = pid;
                        window.handle = 0x1000 + pid;
                        window.visible = true;
                        window.hidden_from_capture = true;
                        listed.push_back(window);
                    }
                    return listed;
                },
            .own_pid = [] { return SELF_PID; },
            .read_machine =
                [this] {
                    ++machine_reads;
                    return record;
                },
            .read_program =
                [this](std::uint32_t pid) {
                    ++program_reads[pid];
                    auto found = programs.find(pid);
                    return found == programs.end() ? ProgramInfo{} : found->second;
                },
            .read_origin =
                [this](std::uint32_t pid, std::chrono::steady_clock::time_point deadline) {
                    ++origin_reads[pid];
                    origin_deadlines.push_back(deadline);
                    auto found = origins.find(pid);
                    return found == origins.end() ? ProgramOrigin{} : found->second;
                },
            .read_start_time = [this](std::uint32_t pid) -> std::optional<std::uint64_t> {
                ++start_time_reads[pid];
                auto found = lineage.find(pid);
                return found == lineage.end() ? std::nullopt : found->second.start_time;
            },
            .read_executable_path =
                [this](std::uint32_t pid) {
                    ++path_reads[pid];
                    auto found = programs.find(pid);
                    return found == programs.end() ? std::string() : found->second.path;
                },
            .engine_processes = [this] { return engine; },
            .read_capture_use = [this] { return capture; },
        };
    }

  private:
    ProcessInfo listed(const Process& process) const {
        ProcessInfo info;
        info.pid = process.pid;
        info.name = process.name;
        if (working_sets_listed) {
            info.working_set = process.working_set;
            info.working_set_listed = true;
        }
        if (auto found = lineage.find(process.pid); found != lineage.end()) {
            info.parent_pid = found->second.parent_pid;
            if (start_times_listed) {
                info.start_time = found->second.start_time;
            }
        }
        return info;
    }
};

}  // namespace vantrel::testing
