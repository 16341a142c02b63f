#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "watch/readings.hpp"

#if defined(__linux__)
#include <dirent.h>

#include <cstdlib>

#include "watch/platform/linux/process_table.hpp"
#endif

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

#if defined(__linux__)
// The descriptors this process has open: those below the listing's held
// files, and those at or above their floor.
struct OpenDescriptors {
    std::size_t low = 0;
    std::size_t high = 0;
    std::size_t total() const { return low + high; }
    friend bool operator==(const OpenDescriptors&, const OpenDescriptors&) = default;
};

inline OpenDescriptors open_descriptors() {
    OpenDescriptors count;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.') {
                (std::atoi(entry->d_name) >= linux_proc::HELD_FILES_FLOOR ? count.high
                                                                          : count.low)++;
            }
        }
        ::closedir(fds);
    }
    return count;
}
#endif

}  // namespace vantrel::testing
