#pragma once

// What the Linux readings benchmarks share: the idle processes that make up
// a machine of 2,000 more, the per-process counters, every process's files
// held open, and the pace of the program's scans.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::bench {

// Runs a benchmark with 0 and with 2,000 extra idle processes, which it
// starts (forked children waiting on a pipe) and reaps itself; CPU time in
// microseconds.
void with_idle_processes(benchmark::internal::Benchmark* benchmark);

// The counters `processes` and `per_process`, the figure that counts.
void report_per_process(benchmark::State& state, std::size_t processes);

// Calls `visit(proc_fd, path, length)` for every pid in /proc, `path` holding
// the pid's folder name (`length` characters) with room for a file name after
// it. Returns how many pids it visited.
template <typename Visit>
std::size_t for_each_pid(Visit visit) {
    std::size_t processes = 0;
    const int proc_fd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = ::fdopendir(proc_fd);
    char path[64];
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        ++processes;
        const std::size_t length = std::char_traits<char>::length(entry->d_name);
        std::char_traits<char>::copy(path, entry->d_name, length);
        visit(proc_fd, path, length);
    }
    ::closedir(listing);
    return processes;
}

// Every process's files of `names`, opened once.
struct HeldFiles {
    std::vector<int> fds;
    std::size_t processes = 0;
};

HeldFiles hold_files(std::initializer_list<const char*> names);
void release_files(HeldFiles& held);

// The floor: the held readings' system call in the steady state of a watch,
// with no listing, no parsing and no allocation: one pread of every held file.
void bare_preads(const HeldFiles& held);

// The settings of a benchmark of once_per_scan: 20 calls, CPU time of the
// whole process in microseconds.
void at_scan_pace(benchmark::internal::Benchmark* benchmark);

// Where the display list comes from on this machine, as a label.
const char* display_source();

// As the program calls a reading: once per scan, long after the previous
// call. Registered with at_scan_pace: CPU time of the whole process, its
// other threads included.
template <class Read>
void once_per_scan(benchmark::State& state, Read read) {
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        state.ResumeTiming();
        benchmark::DoNotOptimize(read());
    }
    state.SetLabel(display_source());
}

}  // namespace vantrel::bench
