#pragma once

#include <optional>
#include <vector>

#include "watch/app_state.hpp"
#include "watch/machine.hpp"
#include "watch/machine_record.hpp"
#include "watch/monitor_change.hpp"
#include "watch/suspicious_process.hpp"

namespace vantrel {

// What one scan found.
struct ScanResult {
    std::vector<SuspiciousProcess> suspicious;   // in snapshot order
    std::vector<MonitorChange> monitor_changes;  // connections first, then disconnections
    // The machine's new record, when it differs from the one the watch saw before.
    std::optional<MachineRecord> machine_change;
};

// One scan of the processes, displays and machine record. The caller holds the AppState lock
// for the whole call. Updates the history, the baseline flags and the known
// displays whatever the caller does with the result, and logs one line per
// display change: a caller that drops a change loses it for good. Reads the
// monotonic clock once. The machine record is read at the first scan of a
// watch (its baseline: no change) and then at the first scan
// MACHINE_READ_INTERVAL_MS or more after the last reading.
ScanResult run_scan(WatchState& state, const Machine& machine);

}  // namespace vantrel
