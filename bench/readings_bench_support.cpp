/*
 * Supplies the shared helpers behind the process benchmarks: Setup and Teardown hooks that fork
 * and later reap idle children for the idle:2000 argument, a raised descriptor limit, the
 * per-process counters, and the held /proc files with their bare preads. The children live in the
 * file-level `idle` record, filled by start_idle_processes and emptied by reap_idle_processes, so
 * each Setup must be followed by its Teardown before the next run.
 */
#include "readings_bench_support.hpp"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "watch/platform/linux/randr_monitors.hpp"

namespace vantrel::bench {
namespace {

// Idle children: each waits for the end of one shared pipe.
struct IdleProcesses {
    std::vector<pid_t> pids;
    int release_fd = -1;
};
// Shared between the Setup and Teardown hooks, which receive no state of their own.
IdleProcesses idle;

// With idle:0 no child is forked, but the pipe is still made and its write end kept for the
// Teardown to close.
void start_idle_processes(const benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            char byte = 0;
            while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        if (pid < 0) {
            std::perror("fork");
            // A failed fork stops the loop, and the run goes on with the children started so far.
            break;
        }
        idle.pids.push_back(pid);
    }
    ::close(fds[0]);
    idle.release_fd = fds[1];
}

void reap_idle_processes(const benchmark::State&) {
    ::close(idle.release_fd);  // every child reads its end and exits
    for (pid_t pid : idle.pids) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    idle.pids.clear();
}

// Room for the floor's files of 2,000 idle processes and more beside the
// readings' own, whatever soft limit the benchmark was started with.
const bool descriptors_raised = [] {
    rlimit limit{};
    // Raises only the soft limit, and only up to the hard limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
}();

}  // namespace

void with_idle_processes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(0)
        ->Arg(2000)
        ->ArgName("idle")
        ->Setup(start_idle_processes)
        ->Teardown(reap_idle_processes);
    // CPU time, not wall time: the machine is shared, and the work is this
    // process's own, in user space and in the kernel.
    benchmark->Unit(benchmark::kMicrosecond);
}

void report_per_process(benchmark::State& state, std::size_t processes) {
    state.counters["processes"] = static_cast<double>(processes);
    // Inverting the per-iteration rate gives seconds per process: 2,000 processes read in 400 µs
    // show as 0.2 µs each.
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(processes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

HeldFiles hold_files(std::initializer_list<const char*> names) {
    HeldFiles held;
    held.processes = for_each_pid([&](int proc_fd, char* path, std::size_t length) {
        for (const char* name : names) {
            // Copies the name with its NUL after the pid, so "1234" becomes "1234/statm", opened
            // relative to /proc; a failed open is skipped, so fds may hold fewer than processes
            // times names.
            std::char_traits<char>::copy(path + length, name,
                                         std::char_traits<char>::length(name) + 1);
            const int fd = ::openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                held.fds.push_back(fd);
            }
        }
    });
    return held;
}

void release_files(HeldFiles& held) {
    for (int fd : held.fds) {
        ::close(fd);
    }
    held.fds.clear();
}

void bare_preads(const HeldFiles& held) {
    char buffer[256];
    for (int fd : held.fds) {
        // Offset 0 rereads from the start each time, with no seek.
        benchmark::DoNotOptimize(::pread(fd, buffer, sizeof(buffer), 0));
    }
}

void at_scan_pace(benchmark::internal::Benchmark* benchmark) {
    benchmark->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->Iterations(20);
}

const char* display_source() {
    switch (list_randr_monitors().state) {
        case RandrListing::State::answered:
            return "RandR";
        case RandrListing::State::no_x_display:
            return "DRM (no X display)";
        case RandrListing::State::not_answered:
            break;
    }
    return "not known (the X display has not answered)";
}

}  // namespace vantrel::bench
