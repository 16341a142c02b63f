#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "monitor/scan_events.hpp"
#include "shell/app/app_handle.hpp"
#include "watch/machine.hpp"

namespace vantrel {

// The wait at the head of every iteration.
inline constexpr std::chrono::milliseconds MONITOR_INTERVAL{2000};

// The setup hook: starts the monitoring thread, detached, and reports success.
bool start_monitor_thread(const shell::AppHandle& app);

// The monitoring thread's body: an iteration every MONITOR_INTERVAL, forever.
[[noreturn]] void monitoring_loop(shell::AppHandle app);

// Waits `interval` before each iteration; runs `iterations` of them, or
// forever when none is given.
void run_monitoring(const shell::AppHandle& app, const Machine& machine,
                    std::chrono::milliseconds interval, std::optional<std::uint64_t> iterations);

// The same with the wait given as a function, called at the head of every iteration.
void run_monitoring(const shell::AppHandle& app, const Machine& machine,
                    const std::function<void()>& wait, std::optional<std::uint64_t> iterations);

// One iteration without its wait: lock, scan, unlock, then send what the scan
// found. The payload's timestamp, the JSON and the emission happen after the
// lock is released.
void run_monitor_iteration(const shell::AppHandle& app, const Machine& machine);

}  // namespace vantrel
