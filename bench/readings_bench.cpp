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
// Every process benchmark runs with 0 and with 2,000 extra idle processes, which
// the benchmark starts (forked children waiting on a pipe) and reaps itself.
//
// The machine record (cameras and session), read once per scan, is measured
// beside the process reading: BM_MachineRecord on this machine's
// /sys/class/video4linux, BM_VideoCameras_FourNodes on a tree of four nodes. Its
// cost is per scan; compare it with SnapshotAndReadings/idle:0.
//
// The index of dpkg's file lists (who owns a program) is built once, on a
// worker thread, at the first finding: BM_PackageIndexBuild against
// BM_PackageListsRead, the reading of the same files alone, with the paths and
// the bytes the index holds, against BM_PackageMapBaseline, the same paths in
// a hash map of strings; BM_PackageOf is one look-up in it.
// The capture reading likewise: BM_CaptureReading_FiveRecorders with a sound
// server of the benchmark's own and five recording clients on it,
// BM_CaptureReading_NoServer with none; the *OncePerScan ones count the CPU
// time of the whole process, the sound server's thread included.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <filesystem>
#include <fstream>

#include "readings/own_sound_server.hpp"
#include "watch/platform/linux/capture_reading.hpp"
#include "watch/platform/linux/display_list.hpp"
#include "watch/platform/linux/drm_connectors.hpp"
#include "watch/platform/linux/package_lists.hpp"
#include "watch/platform/linux/randr_monitors.hpp"
#include "watch/platform/linux/video_cameras.hpp"
#include "watch/readings.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

// Idle children: each waits for the end of one shared pipe.
struct IdleProcesses {
    std::vector<pid_t> pids;
    int release_fd = -1;
};
IdleProcesses idle;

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

void report_per_process(benchmark::State& state, std::size_t processes) {
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(processes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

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

// Every process's files of `names`, opened once.
struct HeldFiles {
    std::vector<int> fds;
    std::size_t processes = 0;
};

HeldFiles hold_files(std::initializer_list<const char*> names) {
    HeldFiles held;
    held.processes = for_each_pid([&](int proc_fd, char* path, std::size_t length) {
        for (const char* name : names) {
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

// Room for the floor's files of 2,000 idle processes and more beside the
// readings' own, whatever soft limit the benchmark was started with.
const bool descriptors_raised = [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return true;
}();

void release_files(HeldFiles& held) {
    for (int fd : held.fds) {
        ::close(fd);
    }
    held.fds.clear();
}

// The floor: the held readings' system call in the steady state of a watch,
// with no listing, no parsing and no allocation: one pread of every held file.
void bare_preads(const HeldFiles& held) {
    char buffer[256];
    for (int fd : held.fds) {
        benchmark::DoNotOptimize(::pread(fd, buffer, sizeof(buffer), 0));
    }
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

void BM_ListAttachedDisplays(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(list_attached_displays());
    }
    state.SetLabel(display_source());
}

// As the program calls it: once per scan, long after the previous call. CPU
// time of the whole process, the connecting thread included.
template <class List>
void once_per_scan(benchmark::State& state, List list) {
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        state.ResumeTiming();
        benchmark::DoNotOptimize(list());
    }
    state.SetLabel(display_source());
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

// The connection that the program keeps for its whole life.
void BM_DisplaysOncePerScan_KeptConnection(benchmark::State& state) {
    (void)list_randr_monitors();  // connected before the first scan, as in the program
    once_per_scan(state, [] { return list_attached_displays(); });
}

// The reference: a new connection for every call, opened and closed around one
// query. An X server may take ~100 ms to accept a connection that follows the
// previous one's close within a fraction of a second.
void BM_DisplaysOncePerScan_NewConnection(benchmark::State& state) {
    once_per_scan(state, [] {
        RandrConnection connection(std::chrono::hours(1));
        return list_displays_with(connection, "/sys/class/drm");
    });
}

void BM_DrmConnectors(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(list_enabled_drm_connectors("/sys/class/drm"));
    }
}

// The machine record as the program reads it every scan, beside the process
// reading (BM_SnapshotAndReadings): here /sys/class/video4linux may not exist.
void BM_MachineRecord(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_machine_record());
    }
}

// A laptop's cameras as sysfs lays them out: a UVC camera's capture and
// metadata nodes and two v4l2loopback nodes, in a folder of the benchmark's own.
std::filesystem::path camera_tree() {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("vantrel-bench-v4l-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path classes = root / "class" / "video4linux";
    const fs::path usb = root / "devices" / "pci0000:00" / "usb1" / "1-6" / "1-6:1.0";
    const fs::path drivers = root / "bus" / "usb" / "drivers" / "uvcvideo";
    fs::create_directories(classes);
    fs::create_directories(drivers);
    fs::create_directories(usb);
    fs::create_directory_symlink(drivers, usb / "driver");
    const auto node = [&](const char* name, const fs::path& folder, const char* label) {
        fs::create_directories(folder);
        std::ofstream(folder / "name") << label << "\n";
        fs::create_directory_symlink(folder, classes / name);
    };
    for (const char* name : {"video0", "video1"}) {
        node(name, usb / "video4linux" / name, "Integrated Camera: Integrated C");
        fs::create_directory_symlink(usb, usb / "video4linux" / name / "device");
    }
    node("video2", root / "devices" / "virtual" / "video4linux" / "video2", "OBS Virtual Camera");
    node("video3", root / "devices" / "virtual" / "video4linux" / "video3", "Face Camera");
    return root;
}

void BM_VideoCameras_FourNodes(benchmark::State& state) {
    const std::filesystem::path root = camera_tree();
    const std::string classes = (root / "class" / "video4linux").string();
    std::size_t cameras = 0;
    for (auto _ : state) {
        cameras = list_video_cameras(classes).value_or(std::vector<CameraInfo>{}).size();
    }
    state.counters["cameras"] = static_cast<double>(cameras);
    std::filesystem::remove_all(root);
}

// The bytes of every list, read as the index reads them: the floor of a build.
void BM_PackageListsRead(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const int folder = ::open(DPKG_LISTS_FOLDER, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = ::fdopendir(folder);
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (!name.ends_with(".list")) {
                continue;
            }
            const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_CLOEXEC);
            char buffer[65536];
            ssize_t got = 0;
            while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) {
                bytes += static_cast<std::size_t>(got);
            }
            ::close(fd);
        }
        ::closedir(listing);
    }
    state.counters["list_bytes"] = static_cast<double>(bytes);
}

std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

void BM_PackageIndexBuild(benchmark::State& state) {
    const std::vector<std::string> merged = merged_usr_folders("");
    std::size_t paths = 0;
    std::size_t bytes = 0;
    std::size_t heap = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        const PackageIndex index = read_package_index(DPKG_LISTS_FOLDER, merged);
        heap = heap_in_use() - before;
        paths = index.paths();
        bytes = index.memory_bytes();
    }
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["index_bytes"] = static_cast<double>(bytes);
    state.counters["heap_bytes"] = static_cast<double>(heap);
}

// The baseline of the index's memory: the same paths in a hash map of
// strings, path to package.
void BM_PackageMapBaseline(benchmark::State& state) {
    std::size_t heap = 0;
    std::size_t paths = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        std::unordered_map<std::string, std::string> owners;
        for (const auto& entry : std::filesystem::directory_iterator(DPKG_LISTS_FOLDER)) {
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".list")) {
                continue;
            }
            std::ifstream list(entry.path());
            const std::string package = name.substr(0, name.size() - 5);
            for (std::string line; std::getline(list, line);) {
                owners.try_emplace(line, package);
            }
        }
        heap = heap_in_use() - before;
        paths = owners.size();
    }
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["heap_bytes"] = static_cast<double>(heap);
}

void BM_PackageOf(benchmark::State& state) {
    const PackageIndex index = read_package_index(DPKG_LISTS_FOLDER, merged_usr_folders(""));
    std::size_t found = 0;
    for (auto _ : state) {
        found += index.package_of("/usr/bin/dd").empty() ? 0 : 1;
    }
    benchmark::DoNotOptimize(found);
}

// A sound server of the benchmark's own with five recorders on it, and the
// capture reading connected to it; nothing when it cannot be started.
struct RecordingMachine {
    RecordingMachine()
        : folder(std::filesystem::temp_directory_path() /
                 ("vantrel-bench-sound-" + std::to_string(::getpid()))),
          server(folder) {
        for (int index = 0; index < 5; ++index) {
            recorders.push_back(
                std::make_unique<testing::Recorder>(index % 2 == 0 ? "speakers.monitor" : "cable"));
        }
        capture = std::make_unique<LinuxCapture>(CaptureSources{server.server()},
                                                 static_cast<std::uint32_t>(::getpid()));
        for (int tries = 0; tries < 100 && capture->read().users.size() < 5; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~RecordingMachine() {
        capture.reset();
        recorders.clear();
        server.stop();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    testing::OwnSoundServer server;
    std::vector<std::unique_ptr<testing::Recorder>> recorders;
    std::unique_ptr<LinuxCapture> capture;
};

template <class Read>
void capture_reads(benchmark::State& state, LinuxCapture& capture, Read read) {
    std::size_t users = 0;
    for (auto _ : state) {
        users = read(capture);
    }
    state.counters["recorders"] = static_cast<double>(users);
}

void BM_CaptureReading_FiveRecorders(benchmark::State& state) {
    RecordingMachine machine;
    if (machine.capture->read().users.size() < 5) {
        state.SkipWithError("the benchmark's sound server or its recorders did not start");
        return;
    }
    capture_reads(state, *machine.capture,
                  [](LinuxCapture& capture) { return capture.read().users.size(); });
}

void BM_CaptureReading_NoServer(benchmark::State& state) {
    LinuxCapture capture(CaptureSources{"unix:/nonexistent/pulse/native"},
                         static_cast<std::uint32_t>(::getpid()));
    capture_reads(state, capture,
                  [](LinuxCapture& reading) { return reading.read().users.size(); });
}

void BM_CaptureOncePerScan_FiveRecorders(benchmark::State& state) {
    RecordingMachine machine;
    once_per_scan(state, [&] { return machine.capture->read().users.size(); });
    state.counters["recorders"] = static_cast<double>(machine.capture->read().users.size());
}

// The retries of the connection fall between the scans; counted all the same.
void BM_CaptureOncePerScan_NoServer(benchmark::State& state) {
    LinuxCapture capture(CaptureSources{"unix:/nonexistent/pulse/native"},
                         static_cast<std::uint32_t>(::getpid()));
    once_per_scan(state, [&] { return capture.read().users.size(); });
}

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

BENCHMARK(BM_Before_StatEveryProcess)->Apply(with_idle_processes);
BENCHMARK(BM_Floor_HeldStatm)->Apply(with_idle_processes);
BENCHMARK(BM_Floor_HeldStatmAndComm)->Apply(with_idle_processes);
BENCHMARK(BM_SnapshotAndReadings)->Apply(with_idle_processes);
BENCHMARK(BM_RunScanWithoutDisplays)->Apply(with_idle_processes);
BENCHMARK(BM_MachineRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoCameras_FourNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RunScan)->Apply(with_idle_processes);
// Wall time here: most of a RandR query is waiting for the X server.
BENCHMARK(BM_ListAttachedDisplays)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FloorOncePerScan)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(20);
BENCHMARK(BM_RunScanOncePerScan)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(20);
BENCHMARK(BM_DisplaysOncePerScan_NewConnection)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(20);
BENCHMARK(BM_DisplaysOncePerScan_KeptConnection)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(20);
BENCHMARK(BM_DrmConnectors)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PackageListsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageMapBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageOf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureReading_FiveRecorders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureReading_NoServer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureOncePerScan_FiveRecorders)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(20);
BENCHMARK(BM_CaptureOncePerScan_NoServer)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->Iterations(20);

}  // namespace
}  // namespace vantrel
