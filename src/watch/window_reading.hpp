#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// One top-level window of another process, as one scan's window reading saw it.
struct WindowReading {
    std::uint32_t owner_pid = 0;
    // The window handle's value. A handle may be given to another window once
    // this one is gone, so a window is told apart between scans by its owner
    // and its handle together.
    std::uint64_t handle = 0;
    bool visible = false;
    bool minimised = false;
    // The outer size in physical pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topmost = false;
    // Lets the mouse pass through to what lies below: transparent to hit
    // testing and layered.
    bool click_through = false;
    // Known only when the window's layered attributes carry an alpha.
    std::optional<std::uint8_t> alpha;
    // Left out of screen capture, or shown black in it (display affinity set).
    bool hidden_from_capture = false;
    std::string class_name;  // UTF-8

    friend bool operator==(const WindowReading&, const WindowReading&) = default;
};

}  // namespace vantrel
