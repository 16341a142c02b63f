#pragma once

// Where the Win32 window goes and how big it is, per monitor and DPI, and
// the monitors as the host reports them. The process is per-monitor DPI
// aware: every size and position here is in physical pixels.

#include <windows.h>

#include <vector>

#include "shell/app/app_config.hpp"
#include "shell/host/host.hpp"
#include "shell/host/window_placement.hpp"

namespace vantrel::shell::platform {

inline constexpr UINT BASE_DPI = USER_DEFAULT_SCREEN_DPI;

// The window styles the host gives this window.
DWORD window_style_for(const WindowConfig& window);
DWORD window_ex_style_for(const WindowConfig& window);

// Where the window goes: a client area of the window's logical size at
// `dpi` inside the frame of `style`, at the position the system proposed
// (or centred, if the window asks for it), then fitted into the monitor's
// work area. Physical pixels.
PixelRect window_rect_in_work_area(const WindowConfig& window, DWORD style, DWORD ex_style,
                                   UINT dpi, POINT proposed, const RECT& work_area);

// Puts a window the system has just placed where window_rect_in_work_area
// says, at the DPI of the monitor it landed on; a full-screen window covers
// its monitor.
void place_window(HWND window, const WindowConfig& config, bool fullscreen);

// Where a window goes after WM_DPICHANGED: the system's suggestion, which
// keeps the logical size on the new monitor, fitted into that monitor's
// work area, which may be smaller.
void move_after_dpi_change(HWND window, const RECT& suggested);

PixelSize size_of(const RECT& rect);

// Every monitor, in the system's order; current_monitor_index is the index
// in that order of the monitor that shows most of `window`.
std::vector<MonitorInfo> monitor_list();
std::optional<std::size_t> current_monitor_index(HWND window);

}  // namespace vantrel::shell::platform
