// The capture reading, read once per scan: BM_CaptureReading_FiveRecorders
// with a sound server of the benchmark's own and five recording clients on
// it, BM_CaptureReading_NoServer with none; the *OncePerScan ones count the
// CPU time of the whole process, the sound server's thread included. Compare
// them with the process reading, BM_SnapshotAndReadings/idle:0 and
// BM_FloorOncePerScan.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "readings/own_sound_server.hpp"
#include "readings_bench_support.hpp"
#include "watch/platform/linux/capture_reading.hpp"

namespace vantrel::bench {
namespace {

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

BENCHMARK(BM_CaptureReading_FiveRecorders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureReading_NoServer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureOncePerScan_FiveRecorders)->Apply(at_scan_pace);
BENCHMARK(BM_CaptureOncePerScan_NoServer)->Apply(at_scan_pace);

}  // namespace
}  // namespace vantrel::bench
