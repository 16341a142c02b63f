// The display list, read once per scan: back to back, and at the program's
// pace with the X connection that the program keeps for its whole life
// against a new connection for every call; the DRM connectors, read where
// there is no X display.
#include <benchmark/benchmark.h>

#include <chrono>

#include "readings_bench_support.hpp"
#include "watch/platform/linux/display_list.hpp"
#include "watch/platform/linux/drm_connectors.hpp"
#include "watch/platform/linux/randr_monitors.hpp"
#include "watch/readings.hpp"

namespace vantrel::bench {
namespace {

void BM_ListAttachedDisplays(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(list_attached_displays());
    }
    state.SetLabel(display_source());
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

// Wall time here: most of a RandR query is waiting for the X server.
BENCHMARK(BM_ListAttachedDisplays)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DisplaysOncePerScan_NewConnection)->Apply(at_scan_pace);
BENCHMARK(BM_DisplaysOncePerScan_KeptConnection)->Apply(at_scan_pace);
BENCHMARK(BM_DrmConnectors)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vantrel::bench
