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
                           const std::function<ProcessKey(std::uint32_t pid)>& owner_key,
                           std::uint64_t now, OverlaySightings& sightings) {
    WindowOwners owners;
    OverlaySightings sightings_now;
    for (const WindowReading& window : windows) {
        if (window.hidden_from_capture) {
            owners.hidden_from_capture.insert(window.owner_pid);
        }
        if (!looks_like_overlay(window)) {
            continue;
        }
        const WindowKey key{owner_key(window.owner_pid), window.handle};
        auto before = sightings.find(key);
        const std::uint64_t first_seen = before == sightings.end() ? now : before->second;
        // Tooltips and hover cards are briefly on top and click-through: a
        // window counts once it has looked like an overlay for a while, by the
        // clock and not by the count of scans, which a page's own scans
        // right after the loop's would make two within milliseconds.
        if (now >= first_seen && now - first_seen >= OVERLAY_MIN_SPAN_MS) {
            owners.overlay.insert(window.owner_pid);
        }
        sightings_now.emplace(key, first_seen);
    }
    sightings = std::move(sightings_now);
    return owners;
}

}  // namespace vantrel
