#pragma once

#include <vector>

#include "watch/app_state.hpp"
#include "watch/machine.hpp"
#include "watch/monitor_change.hpp"
#include "watch/suspicious_process.hpp"

namespace vantrel {

// What one scan found.
struct ScanResult {
    std::vector<SuspiciousProcess> suspicious;   // in snapshot order
    std::vector<MonitorChange> monitor_changes;  // connections first, then disconnections
};

// One scan of the processes and displays. The caller holds the AppState lock
// for the whole call. Updates the history, the baseline flags and the known
// displays whatever the caller does with the result, and logs one line per
// display change.
ScanResult run_scan(WatchState& state, const Machine& machine);

}  // namespace vantrel
