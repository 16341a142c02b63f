#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "watch/process_info.hpp"

namespace vantrel::linux_proc {

// The listing of one proc root, with each process's /proc/PID/statm held
// open from the second listing that sees it (most processes seen once only,
// a build's compilers, never cost a file). Reading an open file costs a fifth
// of opening, reading and closing one, and the open file stays bound to its
// process: once the process has been reaped, a read fails with ESRCH, even
// after its pid has been given to another process. So a held file is also
// the exact identity of a process.

// At most this many processes held by one table, each with its statm and,
// where a descriptor can be had, its comm; the processes past them, and those
// for which no descriptor can be had, are read anew at every listing (one
// read of /proc/PID/stat each).
inline constexpr std::size_t HELD_FILES_CAP = 4096;

// Held descriptors are numbered from here up, so that code which still uses
// select() (FD_SETSIZE is 1024 in glibc) never meets them.
inline constexpr int HELD_FILES_FLOOR = 1024;

// An exec replaces the memory map, and with it statm's size of the program's
// code, which shows that the name must be read anew. Two programs with the
// same number of code pages are told apart by the command name instead, which
// every listing reads for one held process in this many, through its held
// comm (a read of it costs about a held statm read; opening the file instead
// cost a listing of a quiet machine more than all the rest of its opens
// together). At the program's pace a name is at most about two minutes late.
inline constexpr std::uint32_t NAME_CHECK_EVERY = 64;

// Where few pids were handed out since the previous listing, a listing reads
// the known pids and the new ones alone (watch/readings/listing_plan.hpp), in
// ascending order as /proc lists them; the new ones that name a thread rather
// than a process are left out, as /proc leaves them out. Processes without a
// memory map (kernel threads), which are never measured, are read only
// where their pid was handed out again, and at every WHOLE_LISTING_EVERY-th
// listing, which reads every process.

// One process as the table knows it since its first sight.
struct ListedProcess {
    std::uint64_t start_time = 0;
    // As at the last read of stat: a held process's parent is read once. A
    // parent that ends leaves its pid here, but a pid given to a newer
    // process names no parent of an older one (see engine_processes.hpp).
    std::uint32_t parent_pid = 0;
    std::string comm;  // the command name when the name was last read
    std::string name;  // the executable's file name, lower case
    std::uint64_t text_pages = 0;
    int statm_fd = -1;  // -1: read anew at every listing
    int comm_fd = -1;   // held beside statm_fd where a descriptor could be had
    // Whether it has had a memory map. A held file that then reads all zeros
    // belongs to a zombie: the process has ended. Kernel threads have none.
    bool has_memory_map = false;
    std::uint64_t listing = 0;  // the last listing that saw it
};

// Every descriptor of a table is closed when its process ends (the first
// listing that finds it ended or no longer listed), by release_processes and
// by the destructor; the root and its loadavg by the destructor.
struct ProcessTable {
    // `proc_root`: /proc, or a proc mount of another pid namespace. Raises
    // the soft limit of open descriptors towards the hard one where it leaves
    // no room for the files of `cap` held processes above HELD_FILES_FLOOR.
    explicit ProcessTable(std::string proc_root, std::size_t cap = HELD_FILES_CAP);
    ~ProcessTable();
    ProcessTable(const ProcessTable&) = delete;
    ProcessTable& operator=(const ProcessTable&) = delete;

    const std::string proc_root;
    const std::size_t cap;
    std::mutex mutex;  // the loop and a page command may list at once
    std::unordered_map<std::uint32_t, ListedProcess> by_pid;
    std::size_t held = 0;       // processes whose statm is held
    std::size_t held_comm = 0;  // and of those, whose comm is held too
    std::uint64_t listing = 0;
    bool fallback_logged = false;  // the log says once that some are read anew
    // Whether the root is the proc of this process's own pid namespace, whose
    // last pid /proc/loadavg gives (that file answers for the reader's
    // namespace, whichever proc it lies in).
    bool own_namespace = false;
    std::optional<std::uint32_t> last_pid;  // read before the previous listing
    // The root and its loadavg, opened at the first listing and kept, the root
    // also listed through its descriptor: the first open of a listing after
    // the program's 2 s pause costs about fifteen held reads here. -1 until
    // then, or after a failure.
    int root_fd = -1;
    int loadavg_fd = -1;
    std::uint32_t listings_since_read_all = 0;
    std::uint64_t whole_listings = 0;  // how many listings read the root whole
};

// The processes of the table's proc root in the order it lists them, each
// with its parent, start time and working set (nothing for one without a
// memory map). Empty when the root cannot be listed.
std::vector<ProcessInfo> list_processes(ProcessTable& table);

// Closes every held file and forgets every process: the next listing opens
// them anew.
void release_processes(ProcessTable& table);

// The same unless a listing holds the table right now, and then nothing:
// for the end of the program, which must not wait. Whether it was released.
bool try_release_processes(ProcessTable& table);

// How many processes the table holds files of now, and how many files.
std::size_t held_processes(ProcessTable& table);
std::size_t held_files(ProcessTable& table);

// The table of /proc behind snapshot_processes(), released at exit.
ProcessTable& system_process_table();

}  // namespace vantrel::linux_proc
