#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_set>
#include <vector>

#include "watch/process_key.hpp"
#include "watch/window_reading.hpp"

namespace vantrel {

// A window told apart from every other between scans: its owner and its
// handle (a handle alone may be given to a new window once one is gone, and a
// pid to a new process).
struct WindowKey {
    ProcessKey owner;
    std::uint64_t handle = 0;

    friend bool operator==(const WindowKey&, const WindowKey&) = default;
    friend auto operator<=>(const WindowKey&, const WindowKey&) = default;
};

// The windows that looked like overlays at the last scan that read the
// windows, each with the time (monotonic milliseconds) it was first seen so,
// at that scan or at every scan since.
using OverlaySightings = std::map<WindowKey, std::uint64_t>;

// The processes that one scan's window reading points at, for each window rule.
struct WindowOwners {
    // Own a window that screen capture leaves out, shown or not.
    std::unordered_set<std::uint32_t> hidden_from_capture;
    // Own a window that has looked like an overlay for OVERLAY_MIN_SPAN_MS or
    // more, at every scan since it was first seen so.
    std::unordered_set<std::uint32_t> overlay;
};

// An always-on-top window that the mouse passes through, large enough to
// read from, not fully transparent and not the system's tooltip.
bool looks_like_overlay(const WindowReading& window);

// Sorts this scan's windows by rule. `owner_key` gives the process behind a
// window's owner pid at this scan; `now` is this scan's monotonic time.
// `sightings` holds the windows that looked like overlays at the previous
// scan and becomes this scan's: a window not seen now is forgotten.
WindowOwners judge_windows(const std::vector<WindowReading>& windows,
                           const std::function<ProcessKey(std::uint32_t pid)>& owner_key,
                           std::uint64_t now, OverlaySightings& sightings);

}  // namespace vantrel
