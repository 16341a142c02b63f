#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantrel {

// A process as the watch tells it apart: its pid and when it started. A pid
// the system hands out again comes with another start time, and so names a
// new process: its own history, its own reports, its own program.
struct ProcessKey {
    std::uint32_t pid = 0;
    // System ticks, comparable within one system and boot (Windows: the
    // FILETIME creation time; Linux: starttime of /proc/PID/stat). Nothing
    // when it cannot be read: such a process is told apart by its pid alone.
    std::optional<std::uint64_t> start_time;

    friend bool operator==(const ProcessKey&, const ProcessKey&) = default;
    friend auto operator<=>(const ProcessKey&, const ProcessKey&) = default;
};

// Whether two keys can name the same process: the same pid, and the same
// start time where both are known. A key without a start time matches its pid
// alone, as the watch told processes apart before start times were read.
inline bool same_process(const ProcessKey& a, const ProcessKey& b) {
    return a.pid == b.pid && (!a.start_time || !b.start_time || *a.start_time == *b.start_time);
}

struct ProcessKeyHash {
    std::size_t operator()(const ProcessKey& key) const noexcept {
        const std::uint64_t start = key.start_time.value_or(0);
        // splitmix64's finaliser over both, so that nearby pids and start
        // times spread over the buckets.
        std::uint64_t mixed =
            (static_cast<std::uint64_t>(key.pid) << 1 | (key.start_time ? 1u : 0u)) ^
            (start * 0x9e3779b97f4a7c15ULL);
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>(mixed ^ (mixed >> 31));
    }
};

}  // namespace vantrel
