// The cost of one scan on this machine, per process, against the floor: a
// bare pread loop over every process's held /proc/PID/statm, the system call
// that the held readings make per process in the steady state of a watch.
//
//   readings_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                  --benchmark_report_aggregates_only=true
//
// The figures that count are per_process of a scan divided by per_process of
// the floor in the same run (the aim: within 2x), and against
// BM_Before_StatEveryProcess, the bare system calls of the readings before
// they held their files (open, read and close /proc/PID/stat for every pid).
// BM_Floor_HeldStatmAndComm holds the command name too: what telling every
// exec by the name, at every scan, would cost.
//
// Every process benchmark runs with 0 and with 2,000 extra idle processes
// (readings_bench_support.hpp). The other readings of a scan are measured in
// the same program, each in a file of its own: the display list
// (displays_bench.cpp), the machine record and dpkg's index
// (machine_bench.cpp), the capture reading (capture_bench.cpp).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "readings_bench_support.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"

namespace vantrel::bench {
namespace {

// One read of at most `size` bytes of the pid's file `name` ("/stat").
template <std::size_t NameSize>
void read_once(int proc_fd, char* path, std::size_t length, const char (&name)[NameSize],
               char* buffer, std::size_t size) {
    std::char_traits<char>::copy(path + length, name, NameSize);
    const int fd = ::openat(proc_fd, path, O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(::read(fd, buffer, size));
    ::close(fd);
}

// What the readings asked of the system before they held their files, at
// every scan: for every pid one read of its stat file.
std::size_t previous_system_calls() {
    char buffer[1024];
    return for_each_pid([&buffer](int proc_fd, char* path, std::size_t length) {
        read_once(proc_fd, path, length, "/stat", buffer, sizeof(buffer));
    });
}

void BM_Before_StatEveryProcess(benchmark::State& state) {
    std::size_t processes = 0;
    for (auto _ : state) {
        processes = previous_system_calls();
    }
    report_per_process(state, processes);
}

void held_floor(benchmark::State& state, std::initializer_list<const char*> names) {
    HeldFiles held = hold_files(names);
    for (auto _ : state) {
        bare_preads(held);
    }
    report_per_process(state, held.processes);
    release_files(held);
}

void BM_Floor_HeldStatm(benchmark::State& state) {
    held_floor(state, {"/statm"});
}

void BM_Floor_HeldStatmAndComm(benchmark::State& state) {
    held_floor(state, {"/statm", "/comm"});
}

// The snapshot alone: it carries every working set.
void BM_SnapshotAndReadings(benchmark::State& state) {
    // The steady state of a watch: every process seen twice, so held.
    (void)snapshot_processes();
    (void)snapshot_processes();
    std::size_t processes = 0;
    for (auto _ : state) {
        const std::vector<ProcessInfo> snapshot = snapshot_processes();
        benchmark::DoNotOptimize(snapshot.data());
        processes = snapshot.size();
    }
    report_per_process(state, processes);
}

// A full scan in the steady state of a watch: every process has a history.
void run_scans(benchmark::State& state, const Machine& machine) {
    WatchState watch;
    (void)run_scan(watch, machine);  // the baseline
    (void)run_scan(watch, machine);  // every process held
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_scan(watch, machine));
    }
    report_per_process(state, machine.snapshot_processes().size());
}

void BM_RunScan(benchmark::State& state) {
    run_scans(state, system_machine());
}

// The same without the display list, whose cost is per scan, not per process.
void BM_RunScanWithoutDisplays(benchmark::State& state) {
    Machine machine = system_machine();
    machine.list_attached_displays = [] { return std::optional(std::vector<std::string>{}); };
    run_scans(state, machine);
}

// The floor and the full scan as the program runs them: 0.3 s apart, with caches
// gone cold in between, rather than back to back.
void BM_FloorOncePerScan(benchmark::State& state) {
    HeldFiles held = hold_files({"/statm"});
    once_per_scan(state, [&] {
        bare_preads(held);
        return held.processes;
    });
    release_files(held);
}

void BM_RunScanOncePerScan(benchmark::State& state) {
    WatchState watch;
    (void)run_scan(watch, system_machine());  // the baseline
    (void)run_scan(watch, system_machine());  // every process held
    once_per_scan(state, [&] { return run_scan(watch, system_machine()).suspicious.size(); });
}

BENCHMARK(BM_Before_StatEveryProcess)->Apply(with_idle_processes);
BENCHMARK(BM_Floor_HeldStatm)->Apply(with_idle_processes);
BENCHMARK(BM_Floor_HeldStatmAndComm)->Apply(with_idle_processes);
BENCHMARK(BM_SnapshotAndReadings)->Apply(with_idle_processes);
BENCHMARK(BM_RunScanWithoutDisplays)->Apply(with_idle_processes);
BENCHMARK(BM_RunScan)->Apply(with_idle_processes);
BENCHMARK(BM_FloorOncePerScan)->Apply(at_scan_pace);
BENCHMARK(BM_RunScanOncePerScan)->Apply(at_scan_pace);

}  // namespace
}  // namespace vantrel::bench
