#include "watch/scan.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "watch/capture_rules.hpp"
#include "watch/diagnostics.hpp"
#include "watch/engine_set.hpp"
#include "watch/process_records.hpp"
#include "watch/rhythm.hpp"
#include "watch/watch_constants.hpp"
#include "watch/window_rules.hpp"

namespace vantrel {
namespace {

ProcessHistory& history_for(WatchState& state, const ProcessKey& key, const ProcessInfo& process,
                            std::uint64_t reading, bool first_scan) {
    auto [entry, created] = state.process_history.try_emplace(key);
    ProcessHistory& history = entry->second;
    if (created) {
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

// The one wait of a scan for the origin checks: ORIGIN_WAIT_PER_SCAN in all,
// counted from the first origin the scan asks for.
class OriginWait {
  public:
    std::chrono::steady_clock::time_point deadline() {
        if (!deadline_) {
            deadline_ = std::chrono::steady_clock::now() + ORIGIN_WAIT_PER_SCAN;
        }
        return *deadline_;
    }

  private:
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// Adds who vouches for the program; returns whether that answer is settled.
bool add_origin(ProgramInfo& program, const Machine& machine, std::uint32_t pid, OriginWait& wait) {
    if (!machine.read_origin) {
        return true;
    }
    ProgramOrigin origin = machine.read_origin(pid, wait.deadline());
    program.signer = std::move(origin.signer);
    program.signature = std::move(origin.signature);
    program.package = std::move(origin.package);
    return origin.settled;
}

ProgramInfo read_program(const Machine& machine, std::uint32_t pid) {
    return machine.read_program ? machine.read_program(pid) : ProgramInfo{};
}

// The program of a reported process: read at its first report, kept with its
// history for the later ones; its origin is asked again at each report until
// it is settled.
const ProgramInfo& program_of(ProcessHistory& history, std::uint32_t pid, const Machine& machine,
                              OriginWait& wait) {
    if (!history.program) {
        history.program = read_program(machine, pid);
        history.origin_settled = false;
    }
    if (!history.origin_settled) {
        history.origin_settled = add_origin(*history.program, machine, pid, wait);
    }
    return *history.program;
}

SuspiciousProcess report(ProcessHistory& history, const ProcessInfo& process,
                         SuspicionReason reason, const Machine& machine, OriginWait& wait) {
    history.reported = true;
    history.spikes_at_last_report = history.spike_count;
    const ProgramInfo& program = program_of(history, process.pid, machine, wait);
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

// The record of a process that a rule apart from the memory rules points at:
// this scan's values; a process not measured now has 0 for both.
SuspiciousProcess finding_for(WatchState& state, const Machine& machine, const ProcessInfo& process,
                              const ProcessKey& key, bool measured_now, SuspicionReason reason,
                              OriginWait& wait) {
    SuspiciousProcess record;
    record.pid = process.pid;
    record.name = process.name;
    record.reason = reason;
    if (measured_now) {
        ProcessHistory& history = state.process_history.at(key);
        record.memory_mb = history.samples.back() >> 20;
        record.spike_count = history.spike_count;
        record.program = program_of(history, process.pid, machine, wait);
    } else if (auto known = state.process_history.find(key); known != state.process_history.end()) {
        record.program = program_of(known->second, process.pid, machine, wait);
    } else {
        // Reported once per watch and reason, so read at most that often.
        record.program = read_program(machine, process.pid);
        add_origin(record.program, machine, process.pid, wait);
    }
    record.timestamp = machine.now_millis();
    return record;
}

// Every process that a rule apart from the memory rules points at, once per
// watch and rule, whatever its memory did: by its pid and start time, so that
// a pid given to a new process is that process's own. `excluded` (the own
// process and the engine's) is left out where the owners are not settled
// already, as the capture rules' are (judge_capture).
void report_rule(WatchState& state, const Machine& machine,
                 const std::vector<ProcessInfo>& processes, const ScanKeys& keys,
                 const std::vector<bool>& measured_now,
                 const std::unordered_set<std::uint32_t>* excluded,
                 const std::unordered_set<std::uint32_t>& owners,
                 std::unordered_set<ProcessKey, ProcessKeyHash>& reported, SuspicionReason reason,
                 OriginWait& wait, std::vector<SuspiciousProcess>& found) {
    if (owners.empty()) {
        return;
    }
    for (std::size_t index = 0; index < processes.size(); ++index) {
        const ProcessInfo& process = processes[index];
        if ((excluded != nullptr && excluded->contains(process.pid)) ||
            !owners.contains(process.pid) || !reported.insert(keys.at(index)).second) {
            continue;
        }
        found.push_back(finding_for(state, machine, process, keys.at(index), measured_now[index],
                                    reason, wait));
    }
}

// The capture rules, read at the baseline scan too (the reading's streams
// that came and went are then taken); reported from the scan after it,
// after the window rules' records: recording_audio's, then using_camera's,
// each in snapshot order.
void judge_and_report_capture(WatchState& state, const Machine& machine,
                              const std::vector<ProcessInfo>& processes, const ScanKeys& keys,
                              const std::vector<bool>& measured_now,
                              const std::unordered_set<std::uint32_t>& excluded, bool first_scan,
                              OriginWait& wait, std::vector<SuspiciousProcess>& found) {
    if (!machine.read_capture_use) {
        return;
    }
    const CaptureReading reading = machine.read_capture_use();
    // The pids the reading names that this snapshot lists, found in the
    // scan's keys: no set is made of the whole snapshot.
    std::unordered_set<std::uint32_t> listed;
    for (const CaptureUse& use : reading.users) {
        if (keys.find(use.pid) != nullptr) {
            listed.insert(use.pid);
        }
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
    report_rule(state, machine, processes, keys, measured_now, nullptr, owners.recording_audio,
                state.reported_recording, SuspicionReason::recording_audio, wait, found);
    report_rule(state, machine, processes, keys, measured_now, nullptr, owners.using_camera,
                state.reported_camera, SuspicionReason::using_camera, wait, found);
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
void compare_machine(WatchState& state, const Machine& machine, std::uint64_t now,
                     std::optional<MachineRecord>& change) {
    // Listing the cameras costs more than a tenth of the process reading
    // under Wine, so the record is read at a watch's first scan and then once
    // MACHINE_READ_INTERVAL_MS have passed: by the clock, so that page scans
    // between the loop's neither hasten nor delay it.
    if (state.machine_read_at && now >= *state.machine_read_at &&
        now - *state.machine_read_at < MACHINE_READ_INTERVAL_MS) {
        return;
    }
    std::optional<MachineRecord> current =
        machine.read_machine ? machine.read_machine() : std::nullopt;
    if (!current) {
        return;  // not known now: read again at the next scan
    }
    state.machine_read_at = now;
    current->unattributed_recordings = state.unattributed_recordings;
    if (state.last_machine && !same_machine(*state.last_machine, *current)) {
        change = *current;
    }
    state.last_machine = std::move(current);
}

// This scan's working set of each process not excluded, and the key of every
// process, from the listing where it gave them and otherwise from one
// measurement.
struct Readings {
    std::vector<std::optional<std::uint64_t>> working_sets;
    std::vector<ProcessKey> keys;
};

Readings read_processes(const std::vector<ProcessInfo>& processes, const Machine& machine,
                        const std::unordered_set<std::uint32_t>& excluded) {
    Readings readings;
    readings.working_sets.resize(processes.size());
    readings.keys.reserve(processes.size());
    for (std::size_t index = 0; index < processes.size(); ++index) {
        const ProcessInfo& process = processes[index];
        ProcessKey& key = readings.keys.emplace_back(ProcessKey{process.pid, process.start_time});
        if (excluded.contains(process.pid)) {
            continue;
        }
        if (process.working_set_listed) {
            readings.working_sets[index] = process.working_set;
            continue;
        }
        const ProcessMeasure measure = machine.measure_process(process.pid);
        readings.working_sets[index] = measure.working_set;
        if (!key.start_time) {
            key.start_time = measure.start_time;
        }
    }
    return readings;
}

}  // namespace

ScanResult run_scan(WatchState& state, const Machine& machine) {
    ScanResult result;
    const std::uint64_t now = machine.monotonic_millis();
    const std::vector<ProcessInfo> processes = machine.snapshot_processes();
    // A running system always lists at least the scanning process itself, so an empty
    // snapshot was refused: keep the history and the baseline as they are, measure nothing.
    if (processes.empty()) {
        compare_displays(state, machine, result.monitor_changes);
        compare_machine(state, machine, now, result.machine_change);
        return result;
    }

    const bool first_scan = !state.process_baseline_taken;
    state.process_baseline_taken = true;

    // The own process and the window's engine: never measured, never reported.
    const std::unordered_set<std::uint32_t> excluded =
        excluded_processes(processes, machine, state.helper_checks);
    Readings readings = read_processes(processes, machine, excluded);
    ScanKeys keys(std::move(readings.keys));
    keep_records_of_listed_processes(state, keys);

    OriginWait origin_wait;
    std::vector<bool> measured_now(processes.size(), false);
    for (std::size_t index = 0; index < processes.size(); ++index) {
        const std::optional<std::uint64_t> reading = readings.working_sets[index];
        if (!reading) {
            continue;
        }
        const ProcessInfo& process = processes[index];
        measured_now[index] = true;
        ProcessHistory& history = history_for(state, keys.at(index), process, *reading, first_scan);
        add_reading(history, *reading);
        if (std::optional<SuspicionReason> reason = judge(history, *reading)) {
            result.suspicious.push_back(report(history, process, *reason, machine, origin_wait));
        }
    }
    // Read at the baseline scan too: an overlay counts from its first sighting.
    const WindowOwners owners = judge_windows(
        machine.list_windows ? machine.list_windows() : std::vector<WindowReading>{},
        [&keys](std::uint32_t pid) { return keys.of_pid(pid); }, now, state.overlay_windows);
    // The baseline scan reports nothing; what the windows showed then is
    // reported by the next. The records come in this order: the memory rules',
    // then hidden_from_capture's, then overlay_window's, each in snapshot order.
    if (!first_scan) {
        report_rule(state, machine, processes, keys, measured_now, &excluded,
                    owners.hidden_from_capture, state.reported_hidden,
                    SuspicionReason::hidden_from_capture, origin_wait, result.suspicious);
        report_rule(state, machine, processes, keys, measured_now, &excluded, owners.overlay,
                    state.reported_overlay, SuspicionReason::overlay_window, origin_wait,
                    result.suspicious);
    }
    judge_and_report_capture(state, machine, processes, keys, measured_now, excluded, first_scan,
                             origin_wait, result.suspicious);

    compare_displays(state, machine, result.monitor_changes);
    compare_machine(state, machine, now, result.machine_change);
    return result;
}

}  // namespace vantrel
