#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "watch/platform/windows/process_open.hpp"
#include "watch/process_info.hpp"

namespace vantrel {

// The running processes whose executable is one of the paths that the
// consent store names: by full image path (QueryFullProcessImageNameW),
// compared as consent_path_names compares, one per tree of processes of one
// path (first_of_each_tree). Only the processes of `listed` whose name is a
// path's file name are opened, through `open_process`. Ascending.
std::vector<std::uint32_t> processes_running(const std::vector<std::string>& paths,
                                             const std::vector<ProcessInfo>& listed,
                                             OpenProcessFunction open_process);

}  // namespace vantrel
