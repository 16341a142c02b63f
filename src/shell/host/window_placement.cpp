#include "shell/host/window_placement.hpp"

#include <algorithm>

namespace vantrel::shell {

namespace {

// One axis: the length cut to the room, then the start moved into it.
void fit_axis(int& start, int& length, int room_start, int room_length) {
    length = std::clamp(length, 0, std::max(room_length, 0));
    start = std::clamp(start, room_start, room_start + std::max(room_length, 0) - length);
}

}  // namespace

PixelRect fit_into_work_area(const PixelRect& window, const PixelRect& work_area) {
    PixelRect fitted = window;
    fit_axis(fitted.x, fitted.width, work_area.x, work_area.width);
    fit_axis(fitted.y, fitted.height, work_area.y, work_area.height);
    return fitted;
}

}  // namespace vantrel::shell
