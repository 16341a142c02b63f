#include "watch/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "watch/capture_rules.hpp"
#include "watch/diagnostics.hpp"
#include "watch/engine_set.hpp"
#include "watch/rhythm.hpp"
#include "watch/watch_constants.hpp"
#include "watch/window_rules.hpp"

namespace vantrel {
namespace {

void drop_gone_processes(WatchState& state, const std::vector<ProcessInfo>& processes) {
    std::unordered_set<std::uint32_t> running;
    running.reserve(processes.size());
    for (const ProcessInfo& process : processes) {
        running.insert(process.pid);
    }
    std::erase_if(state.process_history,
                  [&](const auto& entry) { return !running.contains(entry.first); });
    std::erase_if(state.reported_hidden, [&](std::uint32_t pid) { return !running.contains(pid); });
    std::erase_if(state.reported_overlay,
                  [&](std::uint32_t pid) { return !running.contains(pid); });
    std::erase_if(state.reported_recording,
                  [&](const ProcessKey& key) { return !running.contains(key.pid); });
    std::erase_if(state.reported_camera,
                  [&](const ProcessKey& key) { return !running.contains(key.pid); });
}

ProcessHistory& history_for(WatchState& state, const ProcessInfo& process, std::uint64_t reading,
                            bool first_scan) {
    auto [entry, created] = state.process_history.try_emplace(process.pid);
    ProcessHistory& history = entry->second;
    if (created) {
        history.pid = process.pid;
        history.name = process.name;
        history.samples.push(reading);
        history.in_baseline = first_scan;
    }
    return history;
}

// Adds one reading to the history and counts it when it is a spike.
void add_reading(ProcessHistory& history, std::uint64_t reading) {
    // The difference is taken as signed, so a fall in memory is never a spike.
    const bool spike = !history.samples.empty() &&
                       static_cast<std::int64_t>(reading - history.samples.back()) > SPIKE_BYTES;
    history.samples.push(reading);
    if (spike) {
        ++history.spike_count;
    }
}

// The rules in their order; the first that matches gives the reason.
std::optional<SuspicionReason> judge(const ProcessHistory& history, std::uint64_t reading) {
    if (history.reported) {
        if (history.spike_count - history.spikes_at_last_report > REPORT_AGAIN_MARGIN) {
            return SuspicionReason::frequent_spikes;
        }
        return std::nullopt;
    }
    if (history.spike_count >= FREQUENT_SPIKE_COUNT) {
        return SuspicionReason::frequent_spikes;
    }
    if (!history.in_baseline && reading >= HEAVY_BYTES) {
        return SuspicionReason::new_heavy_process;
    }
    if (history.spike_count == RHYTHM_SPIKE_COUNT && is_rhythmic(history.samples)) {
        return SuspicionReason::rhythmic_pattern;
    }
    return std::nullopt;
}

ProgramInfo read_program(const Machine& machine, std::uint32_t pid) {
    return machine.read_program ? machine.read_program(pid) : ProgramInfo{};
}

// The program of a reported process: read at its first report, kept for the
// later ones. A pid the system gave to another process since (a new start
// time in the listing) has its own program read.
const ProgramInfo& program_of(ProcessHistory& history, const ProcessInfo& process,
                              const Machine& machine) {
    if (!history.program || history.program_start_time != process.start_time) {
        history.program = read_program(machine, process.pid);
        history.program_start_time = process.start_time;
    }
    return *history.program;
}

SuspiciousProcess report(ProcessHistory& history, const ProcessInfo& process,
                         SuspicionReason reason, const Machine& machine) {
    history.reported = true;
    history.spikes_at_last_report = history.spike_count;
    const ProgramInfo& program = program_of(history, process, machine);
    return SuspiciousProcess{
        .pid = process.pid,
        .name = process.name,
        .memory_mb = history.samples.back() >> 20,
        .spike_count = history.spike_count,
        .reason = reason,
        .timestamp = machine.now_millis(),
        .program = program,
    };
}

// This scan's working set of a process: the listing's where it gave one.
std::optional<std::uint64_t> working_set(const ProcessInfo& process, const Machine& machine) {
    return process.working_set_listed ? process.working_set : machine.read_working_set(process.pid);
}

// The record of a process that a rule apart from the memory rules points at:
// this scan's values; a process not measured now has 0 for both.
SuspiciousProcess finding_for(WatchState& state, const Machine& machine, const ProcessInfo& process,
                              bool measured_now, SuspicionReason reason) {
    SuspiciousProcess record;
    record.pid = process.pid;
    record.name = process.name;
    record.reason = reason;
    if (measured_now) {
        ProcessHistory& history = state.process_history.at(process.pid);
        record.memory_mb = history.samples.back() >> 20;
        record.spike_count = history.spike_count;
        record.program = program_of(history, process, machine);
    } else if (auto known = state.process_history.find(process.pid);
               known != state.process_history.end()) {
        record.program = program_of(known->second, process, machine);
    } else {
        // Reported once per watch, so read once per watch.
        record.program = read_program(machine, process.pid);
    }
    record.timestamp = machine.now_millis();
    return record;
}

// Every process that a window rule points at, once per watch and rule,
// whatever its memory did: apart from the memory rules and their report
// counts.
void report_window_rule(WatchState& state, const Machine& machine,
                        const std::vector<ProcessInfo>& processes,
                        const std::vector<bool>& measured_now,
                        const std::unordered_set<std::uint32_t>& excluded,
                        const std::unordered_set<std::uint32_t>& owners,
                        std::unordered_set<std::uint32_t>& reported, SuspicionReason reason,
                        std::vector<SuspiciousProcess>& found) {
    if (owners.empty()) {
        return;
    }
    for (std::size_t index = 0; index < processes.size(); ++index) {
        const ProcessInfo& process = processes[index];
        if (excluded.contains(process.pid) || !owners.contains(process.pid) ||
            !reported.insert(process.pid).second) {
            continue;
        }
        found.push_back(finding_for(state, machine, process, measured_now[index], reason));
    }
}

// Every process that a capture rule points at, once per watch and reason:
// by its pid and start time, so that a pid given to a new process is that
// process's own. The owners are settled already (judge_capture).
void report_capture_rule(WatchState& state, const Machine& machine,
                         const std::vector<ProcessInfo>& processes,
                         const std::vector<bool>& measured_now,
                         const std::unordered_set<std::uint32_t>& owners,
                         std::unordered_set<ProcessKey, ProcessKeyHash>& reported,
                         SuspicionReason reason, std::vector<SuspiciousProcess>& found) {
    if (owners.empty()) {
        return;
    }
    for (std::size_t index = 0; index < processes.size(); ++index) {
        const ProcessInfo& process = processes[index];
        if (!owners.contains(process.pid) ||
            !reported.insert(ProcessKey{process.pid, process.start_time}).second) {
            continue;
        }
        found.push_back(finding_for(state, machine, process, measured_now[index], reason));
    }
}

// The capture rules, read at the baseline scan too (the reading's streams
// that came and went are then taken); reported from the scan after it,
// after the window rules' records: recording_audio's, then using_camera's,
// each in snapshot order.
void judge_and_report_capture(WatchState& state, const Machine& machine,
                              const std::vector<ProcessInfo>& processes,
                              const std::vector<bool>& measured_now,
                              const std::unordered_set<std::uint32_t>& excluded, bool first_scan,
                              std::vector<SuspiciousProcess>& found) {
    if (!machine.read_capture_use) {
        return;
    }
    const CaptureReading reading = machine.read_capture_use();
    std::unordered_set<std::uint32_t> listed;
    listed.reserve(processes.size());
    for (const ProcessInfo& process : processes) {
        listed.insert(process.pid);
    }
    const std::optional<std::uint32_t> own =
        machine.own_pid ? std::optional(machine.own_pid()) : std::nullopt;
    const PageCapture page =
        page_capture_of(machine.engine_processes ? machine.engine_processes() : EngineProcesses{});
    const CaptureOwners owners =
        judge_capture(reading, listed, own, excluded, page, state.page_capture);
    state.unattributed_recordings = owners.unattributed_recordings;
    if (first_scan) {
        return;
    }
    report_capture_rule(state, machine, processes, measured_now, owners.recording_audio,
                        state.reported_recording, SuspicionReason::recording_audio, found);
    report_capture_rule(state, machine, processes, measured_now, owners.using_camera,
                        state.reported_camera, SuspicionReason::using_camera, found);
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void compare_displays(WatchState& state, const Machine& machine,
                      std::vector<MonitorChange>& changes) {
    std::optional<std::vector<std::string>> listed = machine.list_attached_displays();
    if (!listed) {
        return;  // not known now: nothing to capture or compare
    }
    std::vector<std::string> current = std::move(*listed);
    if (!state.monitor_baseline_taken) {
        state.known_monitors = std::move(current);
        state.monitor_baseline_taken = true;
        return;
    }
    const std::uint64_t now = machine.now_millis();
    const std::uint64_t total = current.size();
    for (const std::string& name : current) {
        if (!contains(state.known_monitors, name)) {
            write_line("MONITOR CONNECTED: " + name);
            changes.push_back({name, ACTION_CONNECTED, total, now});
        }
    }
    for (const std::string& name : state.known_monitors) {
        if (!contains(current, name)) {
            write_line("MONITOR DISCONNECTED: " + name);
            changes.push_back({name, ACTION_DISCONNECTED, total, now});
        }
    }
    if (!changes.empty()) {
        state.known_monitors = std::move(current);
    }
}

// Cameras listed in another order are the same machine: the record keeps the
// system's order, but only a camera added or gone, or the session, is a change.
void compare_machine(WatchState& state, const Machine& machine,
                     std::optional<MachineRecord>& change) {
    // Listing the cameras costs more than a tenth of the process reading
    // under Wine, so the record is read at a watch's first scan and then at
    // every MACHINE_READ_EVERY-th.
    if (state.scans_until_machine_read > 0) {
        --state.scans_until_machine_read;
        return;
    }
    std::optional<MachineRecord> current =
        machine.read_machine ? machine.read_machine() : std::nullopt;
    if (!current) {
        return;  // not known now: read again at the next scan
    }
    state.scans_until_machine_read = MACHINE_READ_EVERY - 1;
    current->unattributed_recordings = state.unattributed_recordings;
    if (state.last_machine && !same_machine(*state.last_machine, *current)) {
        change = *current;
    }
    state.last_machine = std::move(current);
}

}  // namespace

ScanResult run_scan(WatchState& state, const Machine& machine) {
    ScanResult result;
    const std::vector<ProcessInfo> processes = machine.snapshot_processes();
    // A running system always lists at least the scanning process itself, so an empty
    // snapshot was refused: keep the history and the baseline as they are, measure nothing.
    if (processes.empty()) {
        compare_displays(state, machine, result.monitor_changes);
        compare_machine(state, machine, result.machine_change);
        return result;
    }
    drop_gone_processes(state, processes);

    const bool first_scan = !state.process_baseline_taken;
    state.process_baseline_taken = true;

    // The own process and the window's engine: never measured, never reported.
    const std::unordered_set<std::uint32_t> excluded =
        excluded_processes(processes, machine, state.helper_checks);

    std::vector<bool> measured_now(processes.size(), false);
    for (std::size_t index = 0; index < processes.size(); ++index) {
        const ProcessInfo& process = processes[index];
        if (excluded.contains(process.pid)) {
            continue;
        }
        const std::optional<std::uint64_t> reading = working_set(process, machine);
        if (!reading) {
            continue;
        }
        measured_now[index] = true;
        ProcessHistory& history = history_for(state, process, *reading, first_scan);
        add_reading(history, *reading);
        if (std::optional<SuspicionReason> reason = judge(history, *reading)) {
            result.suspicious.push_back(report(history, process, *reason, machine));
        }
    }
    // Read at the baseline scan too: an overlay counts once it has been seen at
    // two scans in a row.
    const WindowOwners owners =
        judge_windows(machine.list_windows ? machine.list_windows() : std::vector<WindowReading>{},
                      state.overlay_windows);
    // The baseline scan reports nothing; what the windows showed then is
    // reported by the next. The records come in this order: the memory rules',
    // then hidden_from_capture's, then overlay_window's, each in snapshot order.
    if (!first_scan) {
        report_window_rule(state, machine, processes, measured_now, excluded,
                           owners.hidden_from_capture, state.reported_hidden,
                           SuspicionReason::hidden_from_capture, result.suspicious);
        report_window_rule(state, machine, processes, measured_now, excluded, owners.overlay,
                           state.reported_overlay, SuspicionReason::overlay_window,
                           result.suspicious);
    }
    judge_and_report_capture(state, machine, processes, measured_now, excluded, first_scan,
                             result.suspicious);

    compare_displays(state, machine, result.monitor_changes);
    compare_machine(state, machine, result.machine_change);
    return result;
}

}  // namespace vantrel
