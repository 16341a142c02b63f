// A stand-in for the designed icon: a teal disc with a light ring, drawn at
// compile time so that the window has a real 16 x 16 RGBA image until the
// artwork is compiled in instead.
#include <array>
#include <cstdint>

#include "config/window_icon.hpp"

namespace vantrel::config {

namespace {

constexpr int SIDE = 16;

constexpr std::array<std::uint8_t, SIDE * SIDE * 4> draw_placeholder() {
    std::array<std::uint8_t, SIDE * SIDE * 4> pixels{};
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            // Squared distance from the centre (7.5, 7.5), doubled to stay integral.
            const int dx = 2 * x - 15;
            const int dy = 2 * y - 15;
            const int distance = dx * dx + dy * dy;
            std::uint8_t* pixel = &pixels[static_cast<std::size_t>((y * SIDE + x) * 4)];
            if (distance <= 13 * 13) {
                const bool ring = distance >= 9 * 9;
                pixel[0] = ring ? 0xd8 : 0x11;
                pixel[1] = ring ? 0xf0 : 0x7a;
                pixel[2] = ring ? 0xec : 0x78;
                pixel[3] = 0xff;
            }
        }
    }
    return pixels;
}

constexpr auto PLACEHOLDER_ICON_RGBA = draw_placeholder();

}  // namespace

shell::WindowIcon window_icon() {
    return {SIDE, SIDE, PLACEHOLDER_ICON_RGBA};
}

}  // namespace vantrel::config
