#include "watch/platform/windows/window_list.hpp"

#include <cstdint>
#include <optional>

#include "watch/readings.hpp"
#include "watch/text/utf16.hpp"
#include "watch/watch_constants.hpp"

namespace vantrel {
namespace {

constexpr LONG_PTR CLICK_THROUGH = WS_EX_LAYERED | WS_EX_TRANSPARENT;

BOOL CALLBACK collect_window(HWND window, LPARAM windows_address) {
    reinterpret_cast<std::vector<HWND>*>(windows_address)->push_back(window);
    return TRUE;
}

// The thread reads sizes in physical pixels while it lives, whatever the
// process declared: a process that is not per-monitor aware is given scaled
// rectangles for the windows of aware ones (Windows 10 1607 and later have
// the call; before them nothing is scaled per monitor).
class PhysicalPixels {
  public:
    PhysicalPixels() {
        if (set_context != nullptr) {
            previous_ = set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        }
    }
    ~PhysicalPixels() {
        if (set_context != nullptr && previous_ != nullptr) {
            set_context(previous_);
        }
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

  private:
    using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    static inline const SetContext set_context = [] {
        const HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 == nullptr ? nullptr
                                 : reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                       GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
    }();
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// Size, alpha and class: read only for the few windows that can be overlays.
void read_appearance(HWND window, WindowReading& reading) {
    RECT rect{};
    if (GetWindowRect(window, &rect)) {
        reading.width =
            rect.right > rect.left ? static_cast<std::uint32_t>(rect.right - rect.left) : 0;
        reading.height =
            rect.bottom > rect.top ? static_cast<std::uint32_t>(rect.bottom - rect.top) : 0;
    }
    // Fails for a layered window drawn through UpdateLayeredWindow, whose
    // alpha is per pixel: then it stays unknown.
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    if (GetLayeredWindowAttributes(window, &key, &alpha, &flags) && (flags & LWA_ALPHA) != 0) {
        reading.alpha = alpha;
    }
    // The class only where the rest leaves the window in question: it costs
    // Wine two round trips.
    if (reading.width < OVERLAY_MIN_WIDTH || reading.height < OVERLAY_MIN_HEIGHT ||
        reading.alpha == std::uint8_t{0}) {
        return;
    }
    wchar_t name[257] = {};  // a class name has at most 256 characters
    const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
    if (length > 0) {
        reading.class_name = utf16_to_utf8(reinterpret_cast<const char16_t*>(name),
                                           static_cast<std::size_t>(length));
    }
}

// A style, or nothing where it cannot be read. GetWindowLongPtrW answers 0
// both for a style of none and on failure, which only the thread's last error
// tells apart ("GetWindowLongPtrW", Win32 documentation); a window closed
// since the enumeration fails with ERROR_INVALID_WINDOW_HANDLE.
std::optional<LONG_PTR> read_style(WindowLongFunction window_long, HWND window, int index) {
    SetLastError(ERROR_SUCCESS);
    const LONG_PTR style = window_long(window, index);
    if (style == 0 && GetLastError() != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return style;
}

}  // namespace

std::vector<WindowReading> list_windows_with(WindowAffinityFunction affinity_of,
                                             WindowLongFunction window_long) {
    // EnumDesktopWindows on the current desktop lists what EnumWindows lists,
    // in the same z-order, top first. Wine 8's EnumWindows asks its server
    // whether each window still exists before calling back, a round trip per
    // window; its EnumDesktopWindows takes the list in one
    // (bench/windows_readings_bench.cpp). A failed enumeration keeps what it
    // listed before failing.
    std::vector<HWND> windows;
    windows.reserve(256);
    EnumDesktopWindows(nullptr, &collect_window, reinterpret_cast<LPARAM>(&windows));

    const PhysicalPixels physical;
    const DWORD own = GetCurrentProcessId();
    std::vector<WindowReading> found;
    // "All topmost windows appear in the z-order before any non-topmost
    // windows" (Win32 documentation, Window Features: Z-Order). So the
    // extended style is asked of the windows in order until the first one that
    // is not topmost, and never of the rest, which are not topmost either:
    // under Wine each question about another process's window is a round trip
    // to its server, and the topmost windows are a few of many. A window whose
    // style cannot be read (a menu or tooltip closed since the enumeration)
    // is skipped and says nothing of the band: were it taken for the band's
    // end, a program could hide its overlays below a window it keeps flashing.
    bool in_topmost_band = true;
    for (HWND window : windows) {
        // Asked of every window, shown or not: a tool that hides its window
        // between two scans keeps the affinity on it. Both WDA_MONITOR (shown
        // black in a capture) and WDA_EXCLUDEFROMCAPTURE (left out) hide it; a
        // failed query counts as not hidden. Wine answers without its server.
        DWORD affinity = 0;
        const bool hidden = affinity_of(window, &affinity) && affinity != 0;
        LONG_PTR extended = 0;
        bool extended_read = false;
        if (in_topmost_band) {
            const std::optional<LONG_PTR> read = read_style(window_long, window, GWL_EXSTYLE);
            if (!read) {
                continue;
            }
            extended = *read;
            extended_read = true;
            in_topmost_band = (extended & WS_EX_TOPMOST) != 0;
        }
        const bool overlay_shape =
            (extended & WS_EX_TOPMOST) != 0 && (extended & CLICK_THROUGH) == CLICK_THROUGH;
        if (!hidden && !overlay_shape) {
            continue;
        }
        DWORD pid = 0;
        if (GetWindowThreadProcessId(window, &pid) == 0 || pid == own) {
            continue;
        }
        if (!extended_read) {
            const std::optional<LONG_PTR> read = read_style(window_long, window, GWL_EXSTYLE);
            if (!read) {
                continue;
            }
            extended = *read;
        }
        // For a top-level window IsWindowVisible and IsIconic are these two
        // bits of its style, read in one question.
        const std::optional<LONG_PTR> style = read_style(window_long, window, GWL_STYLE);
        if (!style) {
            continue;
        }
        WindowReading reading;
        reading.owner_pid = pid;
        reading.handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
        reading.visible = (*style & WS_VISIBLE) != 0;
        reading.minimised = (*style & WS_MINIMIZE) != 0;
        reading.topmost = (extended & WS_EX_TOPMOST) != 0;
        reading.click_through = (extended & CLICK_THROUGH) == CLICK_THROUGH;
        reading.hidden_from_capture = hidden;
        if (reading.topmost && reading.click_through && reading.visible && !reading.minimised) {
            read_appearance(window, reading);
        }
        found.push_back(std::move(reading));
    }
    return found;
}

std::vector<WindowReading> list_windows() {
    return list_windows_with(&GetWindowDisplayAffinity);
}

}  // namespace vantrel
