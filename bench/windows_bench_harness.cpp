/*
 * Times readings by wall clock for the benchmark tables. A call count is fixed once per reading,
 * then each round times that many calls in a rotating order, and in_turns keeps the medians of the
 * per-call times and of each reading's ratio to the first reading. process_reading is the common
 * baseline and leaves its process count in processes_read.
 */
#include "windows_bench_harness.hpp"

#include <windows.h>

#include <algorithm>

#include "watch/readings.hpp"

namespace vantrel::bench {
namespace {

double now_us() {
    // The counter's frequency is read once, on the first call, and kept as ticks per microsecond;
    // a 10 MHz counter gives 10.
    static const double ticks_per_us = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<double>(ticks.QuadPart) / ticks_per_us;
}

}  // namespace

int calls_for(const std::function<void()>& reading) {
    int calls = 0;
    const double start = now_us();
    // Keeps calling until both 20,000 µs have passed and 3 calls are done, so a reading that takes
    // 50 ms still gets 3 calls.
    while (now_us() - start < 20'000 || calls < 3) {
        reading();
        ++calls;
    }
    return calls;
}

double per_call_us(const std::function<void()>& reading, int calls) {
    const double start = now_us();
    for (int i = 0; i < calls; ++i) {
        reading();
    }
    return (now_us() - start) / calls;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Takes the element at size/2 of the sorted copy: the fifth of 9 rounds, or the third of 4
    // values.
    return values[values.size() / 2];
}

Turns in_turns(int rounds, const std::vector<std::function<void()>>& readings) {
    const std::size_t count = readings.size();
    std::vector<int> calls;
    for (const std::function<void()>& reading : readings) {
        calls.push_back(calls_for(reading));
    }
    std::vector<std::vector<double>> us(count);
    std::vector<std::vector<double>> ratios(count);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            // Rotates the order: with 3 readings, round 1 times indices 1, 2, 0.
            const std::size_t index = (turn + static_cast<std::size_t>(round)) % count;
            us[index].push_back(per_call_us(readings[index], calls[index]));
        }
        for (std::size_t index = 0; index < count; ++index) {
            // Divides by the time index 0 got in this same round, so index 0's ratio is always 1.
            ratios[index].push_back(us[index].back() / us[0].back());
        }
    }
    Turns turns;
    for (std::size_t index = 0; index < count; ++index) {
        turns.us.push_back(median(us[index]));
        turns.ratios.push_back(median(ratios[index]));
    }
    return turns;
}

std::size_t processes_read = 0;

void process_reading() {
    const std::vector<ProcessInfo> processes = snapshot_processes();
    for (const ProcessInfo& process : processes) {
        if (!process.working_set_listed) {
            (void)measure_process(process.pid);
        }
    }
    processes_read = processes.size();
}

}  // namespace vantrel::bench
