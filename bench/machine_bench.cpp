// The machine record (cameras and session), read once per scan, beside the
// process reading (BM_SnapshotAndReadings/idle:0): BM_MachineRecord on this
// machine's /sys/class/video4linux, BM_VideoCameras_FourNodes on a tree of
// four nodes. Its cost is per scan.
//
// The index of dpkg's file lists (who owns a program) is built once, on a
// worker thread, at the first look-up: BM_PackageIndexBuild against
// BM_PackageListsRead, the reading of the same files alone, with the paths and
// the bytes the index holds, against BM_PackageMapBaseline, the same paths in
// a hash map of strings; BM_PackageOf is one look-up in it.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "watch/platform/linux/package_lists.hpp"
#include "watch/platform/linux/video_cameras.hpp"
#include "watch/readings.hpp"

namespace vantrel::bench {
namespace {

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

BENCHMARK(BM_MachineRecord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoCameras_FourNodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackageListsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageIndexBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageMapBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageOf)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel::bench
