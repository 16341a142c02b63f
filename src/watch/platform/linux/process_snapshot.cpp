#include <unistd.h>

#include <cstdlib>

#include "watch/platform/linux/process_table.hpp"
#include "watch/readings.hpp"

namespace vantrel {

linux_proc::ProcessTable& linux_proc::system_process_table() {
    // Never destroyed: the process ends with threads cut off wherever they
    // are. Its files are closed at exit all the same, unless the loop is
    // listing right then (the system closes them a moment later).
    static ProcessTable* table = [] {
        auto* made = new ProcessTable("/proc");
        std::atexit([] { (void)try_release_processes(system_process_table()); });
        return made;
    }();
    return *table;
}

std::vector<ProcessInfo> snapshot_processes() {
    return linux_proc::list_processes(linux_proc::system_process_table());
}

void release_held_readings() {
    linux_proc::release_processes(linux_proc::system_process_table());
}

std::uint32_t own_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace vantrel
