/*
 * Turns a window's config into Win32 styles and a physical-pixel rectangle, and reports the
 * monitors. Placement scales the logical client size to the DPI of the monitor the system chose,
 * adds the frame for the chosen styles, takes the proposed or centred position, and hands the
 * result to fit_into_work_area with the nearest monitor's work area. Full-screen windows skip this
 * and take the whole monitor. monitor_list and current_monitor_index each enumerate monitors
 * afresh, so their indices agree only while the monitor set stays the same between calls.
 */
#include "shell/platform/windows/win32_placement.hpp"

#include <shellscalingapi.h>

#include "shell/platform/windows/win32_text.hpp"

namespace vantrel::shell::platform {

namespace {

// Adds 0.5 before truncating to round non-negative logical sizes, then MulDiv scales by dpi over
// 96 with rounding: 800.4 at 144 DPI gives 800 * 144 / 96 = 1200.
int scaled(double logical, UINT dpi) {
    return MulDiv(static_cast<int>(logical + 0.5), static_cast<int>(dpi), BASE_DPI);
}

// The outer size of a window whose client area is the window's logical size
// at this DPI.
SIZE outer_size_for(const WindowConfig& window, DWORD style, DWORD ex_style, UINT dpi) {
    RECT rect{0, 0, scaled(window.width, dpi), scaled(window.height, dpi)};
    // Grows the client rectangle by the frame of these styles at this DPI; FALSE says there is no
    // menu bar.
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

PixelRect pixel_rect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The work area (the screen less the taskbar) of the monitor nearest `rect`.
RECT work_area_near(const RECT& rect) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

struct MonitorHandles {
    std::vector<HMONITOR> handles;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    reinterpret_cast<MonitorHandles*>(data)->handles.push_back(monitor);
    return TRUE;
}

std::vector<HMONITOR> all_monitors() {
    MonitorHandles list;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    return list.handles;
}

}  // namespace

DWORD window_style_for(const WindowConfig& window) {
    // A popup has no frame, so its outer size equals its client size.
    if (!window.decorations || window.fullscreen) {
        return WS_POPUP | WS_CLIPCHILDREN;
    }
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    style |= window.resizable ? WS_THICKFRAME : 0;
    style |= window.maximizable ? WS_MAXIMIZEBOX : 0;
    style |= window.minimizable ? WS_MINIMIZEBOX : 0;
    return style;
}

DWORD window_ex_style_for(const WindowConfig& window) {
    // A tool window gets no taskbar button.
    DWORD style = window.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    style |= window.always_on_top ? WS_EX_TOPMOST : 0;
    return style;
}

PixelRect window_rect_in_work_area(const WindowConfig& window, DWORD style, DWORD ex_style,
                                   UINT dpi, POINT proposed, const RECT& work_area) {
    const SIZE outer = outer_size_for(window, style, ex_style, dpi);
    PixelRect rect{proposed.x, proposed.y, outer.cx, outer.cy};
    if (window.centred) {
        // With a 1920-wide work area at 0 and a 1200-wide window, x is 360; a window wider than
        // the area gets a negative offset here.
        rect.x = work_area.left + (work_area.right - work_area.left - outer.cx) / 2;
        rect.y = work_area.top + (work_area.bottom - work_area.top - outer.cy) / 2;
    }
    return fit_into_work_area(rect, pixel_rect(work_area));
}

// The system places the window; its size is the logical size at the DPI of
// the monitor it lands on, cut to that monitor's work area and moved into
// it, so that no part of the page lies under the taskbar or off the screen.
void place_window(HWND window, const WindowConfig& config, bool fullscreen) {
    RECT proposed{};
    GetWindowRect(window, &proposed);
    // Full screen covers the monitor's whole rectangle, taskbar included, not its work area.
    if (fullscreen) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
        const RECT& area = info.rcMonitor;
        SetWindowPos(window, nullptr, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // The proposed position is where the system put the window created with default coordinates,
    // and the DPI is that of the monitor it landed on.
    const PixelRect rect = window_rect_in_work_area(
        config, window_style_for(config), window_ex_style_for(config), GetDpiForWindow(window),
        {proposed.left, proposed.top}, work_area_near(proposed));
    SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void move_after_dpi_change(HWND window, const RECT& suggested) {
    const PixelRect rect =
        fit_into_work_area(pixel_rect(suggested), pixel_rect(work_area_near(suggested)));
    SetWindowPos(window, nullptr, rect.x, rect.y, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

PixelSize size_of(const RECT& rect) {
    return {rect.right - rect.left, rect.bottom - rect.top};
}

std::vector<MonitorInfo> monitor_list() {
    std::vector<MonitorInfo> result;
    for (HMONITOR monitor : all_monitors()) {
        MONITORINFOEXW info{};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(monitor, &info)) {
            continue;
        }
        UINT dpi_x = BASE_DPI;
        UINT dpi_y = BASE_DPI;
        // Only dpi_x feeds the scale factor, so only it is reset when the query fails.
        if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) {
            dpi_x = BASE_DPI;
        }
        result.push_back({to_utf8(info.szDevice),
                          {info.rcMonitor.left, info.rcMonitor.top},
                          size_of(info.rcMonitor),
                          static_cast<double>(dpi_x) / BASE_DPI});
    }
    return result;
}

std::optional<std::size_t> current_monitor_index(HWND window) {
    // Same order as monitor_list(), which enumerates afresh as well.
    const HMONITOR current = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    const std::vector<HMONITOR> handles = all_monitors();
    // Gives nullopt when the window's monitor is missing from this fresh enumeration.
    for (std::size_t index = 0; index < handles.size(); ++index) {
        if (handles[index] == current) {
            return index;
        }
    }
    return std::nullopt;
}

}  // namespace vantrel::shell::platform
