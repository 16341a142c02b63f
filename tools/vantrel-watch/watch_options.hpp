#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "monitor/monitoring_loop.hpp"

namespace vantrel {

inline constexpr const char* WATCH_USAGE =
    "usage: vantrel-watch [-h | --help] [--interval-ms N] [--scans N | --once]";

// What the console watcher was asked to do.
struct WatchOptions {
    // The window's own rhythm unless asked otherwise.
    std::chrono::milliseconds interval = MONITOR_INTERVAL;
    // Scans to run, each after one interval; forever when none is given.
    std::optional<std::uint64_t> scans;
    // A baseline at once, then one scan after one interval.
    bool once = false;
    bool help = false;
};

struct UsageError {
    std::string message;
};

// Parses the arguments after the program name. Numbers are plain decimal
// digits; the interval is 1 ms to 1 day, the scan count at least 1.
std::variant<WatchOptions, UsageError> parse_watch_options(std::span<const std::string_view> args);

}  // namespace vantrel
