#include "watch/platform/linux/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "watch/diagnostics.hpp"
#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings/listing_plan.hpp"
#include "watch/readings/proc_text.hpp"
#include "watch/text/lower_case.hpp"

namespace vantrel::linux_proc {
namespace {

// Raises the soft limit of open descriptors towards the hard one, so that
// `cap` held files fit above HELD_FILES_FLOOR with room to spare.
void make_room_for_descriptors(std::size_t cap) {
    const rlim_t wanted = static_cast<rlim_t>(HELD_FILES_FLOOR) + 2 * cap + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) {
        return;
    }
    const rlim_t raised =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted : limit.rlim_max;
    if (raised > limit.rlim_cur) {
        limit.rlim_cur = raised;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The executable's file name, or the command name where the exe link cannot
// be read (kernel threads, zombies, another user's processes).
std::string process_name(int proc_fd, std::uint32_t pid, std::string_view comm) {
    char target[4096];
    const PidPath exe = pid_path(pid, "exe");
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

// The command name from /proc/PID/comm ("name\n"), through the held file
// where there is one; nothing when it cannot be read.
std::optional<std::string> read_comm(const ListedProcess& process, int proc_fd, std::uint32_t pid) {
    char buffer[64];
    std::optional<std::string_view> text;
    if (process.comm_fd >= 0) {
        text = read_held_file(process.comm_fd, buffer);
    } else {
        const PidPath path = pid_path(pid, "comm");
        text = read_small_file(proc_fd, path.text, buffer);
    }
    if (!text) {
        return std::nullopt;
    }
    if (text->ends_with('\n')) {
        text->remove_suffix(1);
    }
    return std::string(*text);
}

void read_name(ListedProcess& process, int proc_fd, std::uint32_t pid, std::string comm) {
    process.name = process_name(proc_fd, pid, comm);
    process.comm = std::move(comm);
}

enum class Outcome { measured, no_memory_map, ended };

struct HeldReading {
    Outcome outcome = Outcome::ended;
    StatmFields fields;
};

// One read of a held statm at offset 0. ESRCH: the process has been reaped.
// Any other failure is taken as an end too: the pid is then read anew.
HeldReading read_held(int fd) {
    char buffer[256];
    const std::optional<std::string_view> text = read_held_file(fd, buffer);
    const std::optional<StatmFields> fields = text ? parse_statm(*text) : std::nullopt;
    if (!fields) {
        return {};
    }
    return {fields->size == 0 ? Outcome::no_memory_map : Outcome::measured, *fields};
}

// Whether the held file shows that the process has ended: a failed read, or
// no memory map where it had one (a zombie's file reads all zeros).
bool shows_end(const HeldReading& reading, const ListedProcess& process) {
    return reading.outcome == Outcome::ended ||
           (reading.outcome == Outcome::no_memory_map && process.has_memory_map);
}

// Says once per table why some processes are read anew; `why` is asked for
// only then (it runs for every such process at every scan).
template <typename Why>
void log_fallback_once(ProcessTable& table, Why why) {
    if (!table.fallback_logged) {
        table.fallback_logged = true;
        write_line("[Readings] " + why() + ": those processes are read anew at every scan");
    }
}

// The pid's `file`, open above HELD_FILES_FLOOR; -1 when no descriptor can be had.
int open_high(ProcessTable& table, int proc_fd, std::uint32_t pid, std::string_view file) {
    const PidPath path = pid_path(pid, file);
    const int fd = ::openat(proc_fd, path.text, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == EMFILE || error == ENFILE) {
            log_fallback_once(table, [&] {
                return std::string("no descriptor for a process file (") + std::strerror(error) +
                       ")";
            });
        }
        return -1;
    }
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, HELD_FILES_FLOOR);
    const int error = errno;
    ::close(fd);
    if (high < 0) {
        log_fallback_once(table, [&] {
            return "no descriptor at or above " + std::to_string(HELD_FILES_FLOOR) +
                   " for a process file (" + std::strerror(error) + ")";
        });
    }
    return high;
}

// The pid's statm, open above HELD_FILES_FLOOR; -1 when the table is full or
// no descriptor can be had.
int open_held_statm(ProcessTable& table, int proc_fd, std::uint32_t pid) {
    if (table.held >= table.cap) {
        log_fallback_once(table, [&] {
            return "more processes than the " + std::to_string(table.cap) +
                   " process files held open";
        });
        return -1;
    }
    return open_high(table, proc_fd, pid, "statm");
}

void close_held(ProcessTable& table, ListedProcess& process) {
    if (process.comm_fd >= 0) {
        ::close(process.comm_fd);
        process.comm_fd = -1;
        --table.held_comm;
    }
    if (process.statm_fd >= 0) {
        ::close(process.statm_fd);
        process.statm_fd = -1;
        --table.held;
    }
}

ProcessInfo info_of(std::uint32_t pid, const ListedProcess& process,
                    std::optional<std::uint64_t> working_set) {
    return ProcessInfo{
        .pid = pid,
        .name = process.name,
        .parent_pid = process.parent_pid,
        .start_time = process.start_time,
        .working_set = working_set,
        .working_set_listed = true,
    };
}

// A held process: one read of its statm. Nothing when it has ended; its file
// is closed then.
std::optional<ProcessInfo> read_held_process(ProcessTable& table, int proc_fd, std::uint32_t pid,
                                             ListedProcess& process) {
    const HeldReading reading = read_held(process.statm_fd);
    if (shows_end(reading, process)) {
        close_held(table, process);
        return std::nullopt;
    }
    if (reading.outcome == Outcome::measured && reading.fields.text != process.text_pages) {
        process.text_pages = reading.fields.text;
        process.has_memory_map = true;
        if (std::optional<std::string> comm = read_comm(process, proc_fd, pid)) {
            read_name(process, proc_fd, pid, std::move(*comm));
        }
    } else if (process.has_memory_map && (pid + table.listing) % NAME_CHECK_EVERY == 0) {
        std::optional<std::string> comm = read_comm(process, proc_fd, pid);
        if (comm && *comm != process.comm) {
            read_name(process, proc_fd, pid, std::move(*comm));
        }
    }
    return info_of(pid, process,
                   reading.outcome == Outcome::measured
                       ? statm_resident_bytes(reading.fields, page_size())
                       : std::nullopt);
}

// A process not held: its stat read whole, and from the second listing that
// sees it on, its statm held where the table has room. The statm is opened first, so that a pid
// handed to another process between the two reads cannot pair one process's file with the other's
// start time: the held file then reads ESRCH.
std::optional<ProcessInfo> read_process_anew(ProcessTable& table, int proc_fd, std::uint32_t pid) {
    // Held from the second listing that sees it on: most processes that are
    // seen once only (a build's compilers) never cost a file.
    const int statm_fd = table.by_pid.contains(pid) ? open_held_statm(table, proc_fd, pid) : -1;
    // Bound to the same process as statm: opened before stat is read too.
    const int comm_fd = statm_fd >= 0 ? open_high(table, proc_fd, pid, "comm") : -1;
    const auto close_unheld = [&] {
        for (const int fd : {statm_fd, comm_fd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    char buffer[1024];
    const PidPath stat_path = pid_path(pid, "stat");
    const std::optional<std::string_view> text = read_small_file(proc_fd, stat_path.text, buffer);
    const std::optional<StatFields> stat =
        text ? parse_stat(*text, page_size()) : std::optional<StatFields>();
    if (!stat || stat->other_thread) {
        close_unheld();
        return std::nullopt;  // gone, or a pid that names a thread
    }
    auto [entry, created] = table.by_pid.try_emplace(pid);
    ListedProcess& process = entry->second;
    if (created || process.start_time != stat->start_time) {
        close_held(table, process);
        process = ListedProcess{};
        process.start_time = stat->start_time;
        process.has_memory_map = stat->resident_bytes.has_value();
        read_name(process, proc_fd, pid, std::string(stat->comm));
    } else if (process.comm != stat->comm) {
        read_name(process, proc_fd, pid, std::string(stat->comm));
    }
    // A kernel thread that executes a program (the kernel's user-mode helpers) gains one.
    process.has_memory_map = process.has_memory_map || stat->resident_bytes.has_value();
    process.parent_pid = stat->parent_pid;
    process.listing = table.listing;
    std::optional<std::uint64_t> working_set = stat->resident_bytes;
    if (statm_fd < 0) {
        return info_of(pid, process, working_set);
    }
    const HeldReading reading = stat->state == 'Z' ? HeldReading{} : read_held(statm_fd);
    if (shows_end(reading, process)) {
        // A zombie, or one that ended just now: listed as stat saw it, and read
        // anew at the next listing.
        close_unheld();
        return info_of(pid, process, working_set);
    }
    process.statm_fd = statm_fd;
    process.comm_fd = comm_fd;
    table.held_comm += comm_fd >= 0 ? 1 : 0;
    ++table.held;
    process.text_pages = reading.fields.text;
    if (reading.outcome == Outcome::measured) {
        working_set = statm_resident_bytes(reading.fields, page_size());
    }
    return info_of(pid, process, working_set);
}

void forget_all(ProcessTable& table) {
    for (auto& [pid, process] : table.by_pid) {
        close_held(table, process);
    }
    table.by_pid.clear();
    table.last_pid.reset();
}

// One pid of the listing: its held file read, or the process read anew
// (also when its held file shows it ended: the pid now names another one).
void read_pid(ProcessTable& table, int proc_fd, std::uint32_t pid, const ListingPlan& plan,
              std::vector<ProcessInfo>& processes) {
    auto known = table.by_pid.find(pid);
    if (known != table.by_pid.end() && known->second.statm_fd >= 0 &&
        !known->second.has_memory_map && !plan.read_all && !plan.is_new(pid)) {
        // Its pid was not handed out again, so it is the same process; if it
        // has ended, the next listing that reads all finds that.
        known->second.listing = table.listing;
        processes.push_back(info_of(pid, known->second, std::nullopt));
        return;
    }
    if (known != table.by_pid.end() && known->second.statm_fd >= 0) {
        if (std::optional<ProcessInfo> held =
                read_held_process(table, proc_fd, pid, known->second)) {
            known->second.listing = table.listing;
            processes.push_back(std::move(*held));
            return;
        }
        table.by_pid.erase(known);
    }
    if (std::optional<ProcessInfo> read = read_process_anew(table, proc_fd, pid)) {
        processes.push_back(std::move(*read));
    }
}

// Whether "self" in the root names this process: the root is the proc of
// its own pid namespace.
bool is_own_namespace(const std::string& root) {
    char target[32];
    const ssize_t length = ::readlink((root + "/self").c_str(), target, sizeof(target) - 1);
    return length > 0 &&
           std::string_view(target, static_cast<std::size_t>(length)) == std::to_string(::getpid());
}

// Every pid of the root, through its kept descriptor from the start (which the
// *at calls leave where it is): a whole listing opens nothing. Whether the
// end was reached.
template <typename Each>
bool for_each_listed_pid(int root_fd, Each each) {
    if (::lseek(root_fd, 0, SEEK_SET) != 0) {
        return false;
    }
    alignas(dirent64) char buffer[4096];  // a page: a few hundred entries a read
    for (;;) {
        const ssize_t got = ::getdents64(root_fd, buffer, sizeof(buffer));
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            if (const std::optional<std::uint32_t> pid = parse_pid(entry->d_name)) {
                each(*pid);
            }
            at += entry->d_reclen;
        }
    }
}

// The table's root, open; -1 when it cannot be opened now.
int root_of(ProcessTable& table) {
    if (table.root_fd < 0) {
        table.root_fd = ::open(table.proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return table.root_fd;
}

void close_kept(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// One read of the kept loadavg at offset 0, which gives its text anew.
std::optional<std::uint32_t> read_last_pid(ProcessTable& table, int proc_fd) {
    if (table.loadavg_fd < 0) {
        table.loadavg_fd = ::openat(proc_fd, "loadavg", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
    char buffer[128];
    const std::optional<std::string_view> text =
        table.loadavg_fd >= 0 ? read_held_file(table.loadavg_fd, buffer) : std::nullopt;
    if (!text) {
        close_kept(table.loadavg_fd);  // opened anew next time
        return std::nullopt;
    }
    return parse_loadavg_last_pid(*text);
}

// Every pid the table knows and every one handed out since the previous
// listing, in ascending order.
std::vector<std::uint32_t> known_and_new_pids(const ProcessTable& table, const ListingPlan& plan) {
    std::vector<std::uint32_t> pids;
    pids.reserve(table.by_pid.size() + 16);
    for (const auto& [pid, process] : table.by_pid) {
        pids.push_back(pid);
    }
    for (std::uint64_t pid = std::uint64_t{*plan.since} + 1; pid <= plan.until; ++pid) {
        pids.push_back(static_cast<std::uint32_t>(pid));
    }
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

}  // namespace

ProcessTable::ProcessTable(std::string root, std::size_t held_cap)
    : proc_root(std::move(root)), cap(held_cap), own_namespace(is_own_namespace(proc_root)) {
    make_room_for_descriptors(cap);
}

ProcessTable::~ProcessTable() {
    release_processes(*this);
    close_kept(loadavg_fd);
    close_kept(root_fd);
}

std::vector<ProcessInfo> list_processes(ProcessTable& table) {
    std::vector<ProcessInfo> processes;
    std::lock_guard lock(table.mutex);
    const int proc_fd = root_of(table);
    if (proc_fd < 0) {
        return processes;
    }
    const std::uint64_t this_listing = ++table.listing;
    processes.reserve(table.by_pid.size() + 64);
    // Read before the pids: a process that starts later is read next time.
    const std::optional<std::uint32_t> last_pid =
        table.own_namespace ? read_last_pid(table, proc_fd) : std::nullopt;
    const ListingPlan plan =
        plan_listing(table.last_pid, last_pid, table.by_pid.size(), table.listings_since_read_all);
    table.listings_since_read_all = plan.read_all ? 0 : table.listings_since_read_all + 1;
    if (!plan.whole) {
        for (const std::uint32_t pid : known_and_new_pids(table, plan)) {
            read_pid(table, proc_fd, pid, plan, processes);
        }
    } else {
        // /proc lists thread-group leaders only: every entry is a process.
        const bool whole = for_each_listed_pid(
            proc_fd, [&](std::uint32_t pid) { read_pid(table, proc_fd, pid, plan, processes); });
        if (!whole && processes.empty()) {
            return processes;  // not listed: nothing is known to have ended
        }
        ++table.whole_listings;
    }
    table.last_pid = last_pid;
    for (auto entry = table.by_pid.begin(); entry != table.by_pid.end();) {
        if (entry->second.listing == this_listing) {
            ++entry;
            continue;
        }
        close_held(table, entry->second);  // no longer listed: reaped
        entry = table.by_pid.erase(entry);
    }
    return processes;
}

void release_processes(ProcessTable& table) {
    std::lock_guard lock(table.mutex);
    forget_all(table);
}

bool try_release_processes(ProcessTable& table) {
    std::unique_lock lock(table.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        forget_all(table);
    }
    return lock.owns_lock();
}

std::size_t held_processes(ProcessTable& table) {
    std::lock_guard lock(table.mutex);
    return table.held;
}

std::size_t held_files(ProcessTable& table) {
    std::lock_guard lock(table.mutex);
    return table.held + table.held_comm;
}

}  // namespace vantrel::linux_proc
