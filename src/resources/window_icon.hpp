#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vantrel {

inline constexpr std::size_t WINDOW_ICON_SIZE = 16;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;

// The main window's icon, compiled into the program: 16 x 16 pixels, rows
// from the top, 8-bit red, green, blue and alpha (not premultiplied). The
// same image as the executable's icon, icon.png.
std::span<const std::uint8_t, WINDOW_ICON_BYTES> window_icon_rgba();

}  // namespace vantrel
