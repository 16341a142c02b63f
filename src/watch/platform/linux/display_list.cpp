#include "watch/platform/linux/display_list.hpp"

#include "watch/platform/linux/drm_connectors.hpp"
#include "watch/readings.hpp"

namespace vantrel {

// One naming scheme per X display: DRM names outputs "card0-eDP-1" where RandR
// says "eDP-1", so switching between the two would report displays that were
// never connected or disconnected.
std::optional<std::vector<std::string>> list_displays_with(RandrConnection& randr,
                                                           const char* drm_root) {
    RandrListing listing = randr.monitors();
    switch (listing.state) {
        case RandrListing::State::answered:
            return std::move(listing.monitors);
        case RandrListing::State::no_x_display:
            return list_enabled_drm_connectors(drm_root);
        case RandrListing::State::not_answered:
            break;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> list_attached_displays() {
    return list_displays_with(process_randr_connection(), "/sys/class/drm");
}

}  // namespace vantrel
