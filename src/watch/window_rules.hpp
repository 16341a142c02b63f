#pragma once

#include <cstdint>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "watch/window_reading.hpp"

namespace vantrel {

// A window told apart from every other between scans: its owner's pid and
// its handle (a handle alone may be given to a new window once one is gone).
using WindowKey = std::pair<std::uint32_t, std::uint64_t>;

// The processes that one scan's window reading points at, for each window rule.
struct WindowOwners {
    // Own a window that screen capture leaves out, shown or not.
    std::unordered_set<std::uint32_t> hidden_from_capture;
    // Own a window that looked like an overlay at this scan and at the
    // previous one.
    std::unordered_set<std::uint32_t> overlay;
};

// An always-on-top window that the mouse passes through, large enough to
// read from, not fully transparent and not the system's tooltip.
bool looks_like_overlay(const WindowReading& window);

// Sorts this scan's windows by rule. `overlays_before` holds the windows that
// looked like overlays at the previous scan and becomes this scan's: a window
// not seen now is forgotten.
WindowOwners judge_windows(const std::vector<WindowReading>& windows,
                           std::set<WindowKey>& overlays_before);

}  // namespace vantrel
