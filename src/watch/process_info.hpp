#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// One entry of a process snapshot.
struct ProcessInfo {
    std::uint32_t pid = 0;
    std::string name;  // executable file name, UTF-8, lower case
    // The parent's pid as the system lists it; 0 when unknown. The parent may
    // be gone and its pid reused: compare start times before trusting it.
    std::uint32_t parent_pid = 0;
    // Filled where the listing gives them at no extra cost (Linux: one read of
    // /proc/PID/stat); otherwise unset, and the scan asks the Machine
    // (measure_process).
    // start_time: system ticks, comparable only within one system and boot.
    std::optional<std::uint64_t> start_time;
    // working_set: bytes, as measure_process would give them now; taken
    // only when working_set_listed, and then nothing means not measurable.
    std::optional<std::uint64_t> working_set;
    bool working_set_listed = false;

    friend bool operator==(const ProcessInfo&, const ProcessInfo&) = default;
};

// One measurement of a process that the listing did not measure, from one
// open of it (Windows: GetProcessMemoryInfo and GetProcessTimes on one
// handle). Nothing for either when it cannot be read.
struct ProcessMeasure {
    std::optional<std::uint64_t> working_set;  // bytes
    // System ticks, as ProcessInfo::start_time.
    std::optional<std::uint64_t> start_time;

    friend bool operator==(const ProcessMeasure&, const ProcessMeasure&) = default;
};

}  // namespace vantrel
