#pragma once

// The small harness of the Windows build's readings benchmark (Google
// Benchmark is not built for Windows here): wall-clock time per call, which
// includes the work that Wine's server does for the caller, as the median of
// rounds in which the readings take turns.

#include <cstddef>
#include <functional>
#include <vector>

namespace vantrel::bench {

// Calls per measurement: enough for 20 ms, so that the clock's step does not count.
int calls_for(const std::function<void()>& reading);

// Microseconds per call of `reading`, over `calls` calls.
double per_call_us(const std::function<void()>& reading, int calls);

double median(std::vector<double> values);

// Readings timed in turns, each round starting one reading later than the
// round before, so that a load on the shared machine falls on all alike.
// For each reading: the median time of a call, and the median of its ratio
// to the first reading (the baseline) in the same round (1 for the first).
struct Turns {
    std::vector<double> us;
    std::vector<double> ratios;
};

Turns in_turns(int rounds, const std::vector<std::function<void()>>& readings);

// The process reading of a scan: the listing, and each working set it does
// not carry. `processes_read` is how many processes the last one listed.
void process_reading();
extern std::size_t processes_read;

// The tables of each topic, printed in Markdown.
void compare_signature_checks(int rounds);
void compare_capture_reading(int rounds);
void compare_machine_reading(int rounds);
void compare_scans_without_finding(int rounds);
void compare_process_listings(int rounds);
// False when the window helper could not open its windows (no X display).
bool compare_window_readings(int rounds);

}  // namespace vantrel::bench
