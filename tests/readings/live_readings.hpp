#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "watch/readings.hpp"

// Helpers shared by the live readings tests of both systems.
namespace vantrel::testing {

inline std::optional<ProcessInfo> find_process(const std::vector<ProcessInfo>& processes,
                                               std::uint32_t pid) {
    auto it = std::find_if(processes.begin(), processes.end(),
                           [&](const ProcessInfo& p) { return p.pid == pid; });
    return it == processes.end() ? std::nullopt : std::optional(*it);
}

// Every reading a scan takes, once: the snapshot, each measurement, the
// displays, the windows.
inline void take_every_reading() {
    for (const ProcessInfo& process : snapshot_processes()) {
        (void)measure_process(process.pid);
    }
    (void)list_attached_displays();
    (void)list_windows();
}

}  // namespace vantrel::testing
