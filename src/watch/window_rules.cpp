#include "watch/window_rules.hpp"

#include "watch/text/ascii_case.hpp"
#include "watch/watch_constants.hpp"

namespace vantrel {

bool looks_like_overlay(const WindowReading& window) {
    return window.visible && !window.minimised && window.topmost && window.click_through &&
           window.width >= OVERLAY_MIN_WIDTH && window.height >= OVERLAY_MIN_HEIGHT &&
           (!window.alpha || *window.alpha > 0) &&
           !equals_ascii_folded(window.class_name, TOOLTIP_CLASS);  // as the system compares them
}

WindowOwners judge_windows(const std::vector<WindowReading>& windows,
                           std::set<WindowKey>& overlays_before) {
    WindowOwners owners;
    std::set<WindowKey> overlays_now;
    for (const WindowReading& window : windows) {
        if (window.hidden_from_capture) {
            owners.hidden_from_capture.insert(window.owner_pid);
        }
        if (!looks_like_overlay(window)) {
            continue;
        }
        const WindowKey key{window.owner_pid, window.handle};
        // Tooltips and hover cards are briefly on top and click-through: a
        // window counts only when it looked like an overlay at two scans in a row.
        if (overlays_before.contains(key)) {
            owners.overlay.insert(window.owner_pid);
        }
        overlays_now.insert(key);
    }
    overlays_before = std::move(overlays_now);
    return owners;
}

}  // namespace vantrel
