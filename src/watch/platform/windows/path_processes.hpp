#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// The processes of the paths in use, matched by processes_running when the
// paths may have changed (the store was read again), and followed by their
// handles in between: under Wine a listing costs about as much as the
// process reading itself, a handle's wait one round trip. A process that ends
// drops out. While a path in use has no process, it is matched again at every
// fifth call, so that a program started later is found: most programs are
// found sooner, through the read that their use of the device causes.
class RunningPathProcesses {
  public:
    RunningPathProcesses() = default;
    RunningPathProcesses(const RunningPathProcesses&) = delete;
    RunningPathProcesses& operator=(const RunningPathProcesses&) = delete;
    ~RunningPathProcesses();

    // `paths` as the store's read number `read` gave them; `list` lists the
    // processes, called only to match. Ascending.
    std::vector<std::uint32_t> running(const std::vector<std::string>& paths, std::uint64_t read,
                                       const std::function<std::vector<ProcessInfo>()>& list);

  private:
    void let_go();

    std::optional<std::uint64_t> matched_read_;
    bool path_without_process_ = false;
    unsigned calls_since_match_ = 0;
    std::vector<std::pair<std::uint32_t, HANDLE>> held_;
};

}  // namespace vantrel
