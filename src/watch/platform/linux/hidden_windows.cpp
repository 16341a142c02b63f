#include "watch/readings.hpp"

namespace vantrel {

// X11 has no way for a window to keep itself out of screen capture: any
// client may read any window's pixels, so no window is hidden from it.
std::vector<std::uint32_t> list_hidden_from_capture() {
    return {};
}

}  // namespace vantrel
