/*
 * Answers the bridge's window operations by reading a wxTopLevelWindow and the wxDisplay list and
 * returning the results as JSON. Window sizes and positions pass through ToPhys. Monitor geometry
 * is multiplied by the display's scale factor. The maximize toggle is the only operation that
 * changes the window. Every other operation falls through to an error that names it.
 */
#include "shell/window_queries.hpp"

#include <wx/display.h>
#include <wx/toplevel.h>

#include <string>

namespace vantrel::shell {

namespace {

Json size_json(const wxSize& size) {
    Json value = Json::object();
    value["width"] = size.GetWidth();
    value["height"] = size.GetHeight();
    return value;
}

Json point_json(const wxPoint& point) {
    Json value = Json::object();
    value["x"] = point.x;
    value["y"] = point.y;
    return value;
}

// For example, a display at (1920, 0), 1280×720, with scale 1.5 gives position (2880, 0) and size
// 1920×1080. static_cast truncates any fraction toward zero.
Json monitor_json(const wxDisplay& display) {
    const wxRect area = display.GetGeometry();
    const double scale = display.GetScaleFactor();
    Json value = Json::object();
    const std::string name = display.GetName().utf8_string();
    // A display with no name is reported as null, not as an empty string.
    value["name"] = name.empty() ? Json(nullptr) : Json(name);
    value["position"] =
        point_json(wxPoint(static_cast<int>(area.x * scale), static_cast<int>(area.y * scale)));
    value["size"] = size_json(
        wxSize(static_cast<int>(area.width * scale), static_cast<int>(area.height * scale)));
    value["scaleFactor"] = scale;
    return value;
}

}  // namespace

CommandReply perform_window_operation(wxTopLevelWindow& window, PageOperation operation,
                                      const Json&) {
    switch (operation) {
        case PageOperation::window_title:
            return CommandReply::success(window.GetTitle().utf8_string());
        case PageOperation::window_inner_size:
            return CommandReply::success(size_json(window.ToPhys(window.GetClientSize())));
        case PageOperation::window_outer_size:
            return CommandReply::success(size_json(window.ToPhys(window.GetSize())));
        case PageOperation::window_position:
            return CommandReply::success(point_json(window.ToPhys(window.GetPosition())));
        case PageOperation::window_is_maximized:
            return CommandReply::success(window.IsMaximized());
        case PageOperation::window_is_minimized:
            return CommandReply::success(window.IsIconized());
        case PageOperation::window_is_fullscreen:
            return CommandReply::success(window.IsFullScreen());
        case PageOperation::window_is_focused:
            return CommandReply::success(window.IsActive());
        case PageOperation::window_is_visible:
            return CommandReply::success(window.IsShown());
        case PageOperation::window_scale_factor:
            return CommandReply::success(window.GetContentScaleFactor());
        case PageOperation::window_current_monitor: {
            // A window on no display gives a successful null, not an error.
            const int index = wxDisplay::GetFromWindow(&window);
            if (index == wxNOT_FOUND) {
                return CommandReply::success(nullptr);
            }
            return CommandReply::success(monitor_json(wxDisplay(static_cast<unsigned>(index))));
        }
        case PageOperation::window_available_monitors: {
            Json monitors = Json::array();
            // Monitors are listed in wxDisplay index order, from 0 to GetCount() − 1.
            for (unsigned index = 0; index < wxDisplay::GetCount(); ++index) {
                monitors.push_back(monitor_json(wxDisplay(index)));
            }
            return CommandReply::success(std::move(monitors));
        }
        case PageOperation::window_toggle_maximize:
            // A maximized window is restored, and any other window is maximized.
            window.Maximize(!window.IsMaximized());
            return CommandReply::success(nullptr);
        // Operations not handled above, including any that change the window other than the
        // maximize toggle, end here.
        default:
            return CommandReply::error("window operation " +
                                       std::string(operation_name(operation)) +
                                       " is not supported by this shell");
    }
}

}  // namespace vantrel::shell
