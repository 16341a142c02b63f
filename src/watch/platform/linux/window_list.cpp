#include "watch/readings.hpp"

namespace vantrel {

// X11 tells neither window rule anything. It has no way for a window to keep
// itself out of screen capture: any client may read any window's pixels. And
// whether another client's window lets the mouse through is its input shape
// (the XShape extension), which toolkits set in ways of their own, not a flag
// that can be read the same way for every program; "always on top" is only a
// hint to the window manager.
std::vector<WindowReading> list_windows() {
    return {};
}

}  // namespace vantrel
