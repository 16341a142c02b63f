#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <unordered_map>

#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings.hpp"
#include "watch/readings/proc_text.hpp"
#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

// The names of the processes listed before, so that the exe link is read
// once per process life and not at every scan. A process is the same while
// its start time is; its command name changes when it executes another
// program, and then the name is read anew.
struct KnownProcess {
    std::uint64_t start_time = 0;
    std::string comm;
    std::string name;           // lower case
    std::uint64_t listing = 0;  // the last listing that saw it
};

struct KnownProcesses {
    std::mutex mutex;  // the loop and a page command may list at once
    std::unordered_map<std::uint32_t, KnownProcess> by_pid;
    std::uint64_t listing = 0;
};

KnownProcesses& known_processes() {
    // Never destroyed: the process ends with threads cut off wherever they are.
    static KnownProcesses* known = new KnownProcesses;
    return *known;
}

// The executable's file name, or the command name where the exe link cannot
// be read (kernel threads, zombies, another user's processes).
std::string process_name(int proc_fd, std::uint32_t pid, std::string_view comm) {
    char target[4096];
    const linux_proc::PidPath exe = linux_proc::pid_path(pid, "exe");
    const ssize_t length = ::readlinkat(proc_fd, exe.text, target, sizeof(target));
    if (length > 0 && static_cast<std::size_t>(length) < sizeof(target)) {
        const std::string_view name =
            executable_file_name(std::string_view(target, static_cast<std::size_t>(length)));
        if (!name.empty()) {
            return to_lower_full(name);
        }
    }
    return to_lower_full(comm);
}

}  // namespace

std::vector<ProcessInfo> snapshot_processes() {
    std::vector<ProcessInfo> processes;
    const int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) {
        return processes;
    }
    // The listing owns the descriptor from here on; the *at calls below use it
    // too, which leaves the listing's position alone.
    DIR* listing = ::fdopendir(proc_fd);
    if (listing == nullptr) {
        ::close(proc_fd);
        return processes;
    }
    KnownProcesses& known = known_processes();
    std::lock_guard lock(known.mutex);
    const std::uint64_t this_listing = ++known.listing;
    const std::uint64_t page_size = linux_proc::page_size();
    processes.reserve(known.by_pid.size() + 64);
    // /proc lists thread-group leaders only; the other threads of a process
    // are reachable by their id but never listed, so every entry is a process.
    char buffer[1024];
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<std::uint32_t> pid = parse_pid(entry->d_name);
        if (!pid) {
            continue;
        }
        // The one file read for a known process: parent, start time and
        // resident set all come from it.
        const linux_proc::PidPath stat_path = linux_proc::pid_path(*pid, "stat");
        const std::optional<std::string_view> text =
            linux_proc::read_small_file(proc_fd, stat_path.text, buffer);
        if (!text) {
            continue;  // gone
        }
        const std::optional<StatFields> stat = parse_stat(*text, page_size);
        if (!stat) {
            continue;
        }
        KnownProcess& process = known.by_pid[*pid];
        if (process.listing == 0 || process.start_time != stat->start_time ||
            process.comm != stat->comm) {
            process.start_time = stat->start_time;
            process.comm.assign(stat->comm);
            process.name = process_name(proc_fd, *pid, stat->comm);
        }
        process.listing = this_listing;
        processes.push_back(ProcessInfo{
            .pid = *pid,
            .name = process.name,
            .parent_pid = stat->parent_pid,
            .start_time = stat->start_time,
            .working_set = stat->resident_bytes,
            .working_set_listed = true,
        });
    }
    ::closedir(listing);
    std::erase_if(known.by_pid,
                  [&](const auto& entry) { return entry.second.listing != this_listing; });
    return processes;
}

std::uint32_t own_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace vantrel
