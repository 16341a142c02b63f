#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings.hpp"
#include "watch/readings/proc_text.hpp"
#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

// The executable's file name, or the command name where the exe link cannot
// be read (kernel threads, zombies, another user's processes). Nothing when
// the process is gone.
std::optional<std::string_view> process_name(int proc_fd, std::uint32_t pid,
                                             std::span<char> buffer) {
    const linux_proc::PidPath exe = linux_proc::pid_path(pid, "exe");
    const ssize_t length = ::readlinkat(proc_fd, exe.text, buffer.data(), buffer.size());
    if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
        const std::string_view name =
            executable_file_name(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
        if (!name.empty()) {
            return name;
        }
    }
    const linux_proc::PidPath stat = linux_proc::pid_path(pid, "stat");
    if (std::optional<std::string_view> text =
            linux_proc::read_small_file(proc_fd, stat.text, buffer)) {
        return parse_stat_comm(*text);
    }
    return std::nullopt;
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
    processes.reserve(512);
    // /proc lists thread-group leaders only; the other threads of a process
    // are reachable by their id but never listed, so every entry is a process.
    char buffer[4096];
    while (const dirent* entry = ::readdir(listing)) {
        const std::optional<std::uint32_t> pid = parse_pid(entry->d_name);
        if (!pid) {
            continue;
        }
        if (std::optional<std::string_view> name = process_name(proc_fd, *pid, buffer)) {
            processes.push_back({*pid, to_lower_full(*name)});
        }
    }
    ::closedir(listing);
    return processes;
}

std::uint32_t own_pid() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace vantrel
