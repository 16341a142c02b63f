#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "watch/machine.hpp"
#include "watch/process_info.hpp"
#include "watch/process_key.hpp"

namespace vantrel {

// The executable of one descendant of the own process, as read for the
// engine's helper rules: kept for the process's life while the listing gives
// it the same name. A program that executes another keeps its pid and start
// time but changes its name (Linux: a web process read between fork and
// exec), and then its executable is read again.
struct CheckedExecutable {
    std::string listed_name;
    std::string path;  // as the engine's path rules compare it
};
using HelperChecks = std::unordered_map<ProcessKey, CheckedExecutable, ProcessKeyHash>;

// The pids of `processes` that no rule reports: the own process and the
// engine's processes (machine.engine_processes()). Asks for start times only
// where the listing lacks them and the ancestry or a root needs them, and for
// an executable path only for an own descendant that `checks` does not hold
// under its listed name; keeps in `checks` only what this snapshot needed.
std::unordered_set<std::uint32_t> excluded_processes(const std::vector<ProcessInfo>& processes,
                                                     const Machine& machine, HelperChecks& checks);

// The folder that holds the executable at `path`, without a separator at its
// end; empty when the path names no folder.
std::string executable_folder(std::string_view path, PathRules rules);

}  // namespace vantrel
