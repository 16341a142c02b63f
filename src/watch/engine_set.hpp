#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "watch/machine.hpp"
#include "watch/process_info.hpp"

namespace vantrel {

// Whether one process descending from the own process runs an executable of
// the engine's helper folder, as read once for that process's life.
struct HelperCheck {
    std::optional<std::uint64_t> start_time;  // of the process the answer is about
    bool in_helper_folder = false;
};
using HelperChecks = std::unordered_map<std::uint32_t, HelperCheck>;

// The pids of `processes` that no rule reports: the own process and the
// engine's processes (machine.engine_processes()). Asks for start times only
// where the listing lacks them and the ancestry needs them, and for an
// executable path only for an own descendant not yet in `checks`; drops from
// `checks` what the snapshot no longer lists.
std::unordered_set<std::uint32_t> excluded_processes(const std::vector<ProcessInfo>& processes,
                                                     const Machine& machine, HelperChecks& checks);

}  // namespace vantrel
