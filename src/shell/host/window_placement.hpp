#pragma once

namespace vantrel::shell {

// A rectangle on the screen, in physical pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const PixelRect&) const = default;
};

// The window's rectangle made to lie inside the monitor's work area (the
// screen less task bars and panels): first its size is cut to the work
// area's, then it is moved in as little as it takes. A window that already
// fits is left where it is.
PixelRect fit_into_work_area(const PixelRect& window, const PixelRect& work_area);

}  // namespace vantrel::shell
