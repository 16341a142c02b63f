#include "watch/platform/linux/drm_connectors.hpp"
#include "watch/platform/linux/randr_monitors.hpp"
#include "watch/readings.hpp"

namespace vantrel {

// The monitors of the X display that the window is on; without one, the
// connectors that the kernel drives.
std::vector<std::string> list_attached_displays() {
    if (std::optional<std::vector<std::string>> monitors = list_randr_monitors()) {
        return std::move(*monitors);
    }
    return list_enabled_drm_connectors("/sys/class/drm");
}

}  // namespace vantrel
