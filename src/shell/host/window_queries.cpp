/*
 * Answers a window operation requested by the page by reading or changing the Host, and wraps the
 * result in a CommandReply. The helpers build JSON objects for sizes, points and monitors in the
 * layout the header gives. Every call asks the host afresh, so each reply shows the window as it
 * is at that moment. The only operation that changes the window is the maximize toggle; any other
 * operation gets an error reply naming it.
 */
#include "shell/host/window_queries.hpp"

#include <string>

namespace vantrel::shell {

namespace {

Json size_json(const PixelSize& size) {
    Json value = Json::object();
    value["width"] = size.width;
    value["height"] = size.height;
    return value;
}

Json point_json(const PixelPoint& point) {
    Json value = Json::object();
    value["x"] = point.x;
    value["y"] = point.y;
    return value;
}

Json monitor_json(const MonitorInfo& monitor) {
    Json value = Json::object();
    // A monitor without a name is sent as JSON null rather than as an empty string.
    value["name"] = monitor.name.empty() ? Json(nullptr) : Json(monitor.name);
    value["position"] = point_json(monitor.position);
    value["size"] = size_json(monitor.size);
    // Sent as a number that may be fractional, such as 1.25.
    value["scaleFactor"] = monitor.scale_factor;
    return value;
}

}  // namespace

CommandReply perform_window_operation(Host& host, PageOperation operation) {
    switch (operation) {
        case PageOperation::window_title:
            return CommandReply::success(host.title());
        case PageOperation::window_inner_size:
            return CommandReply::success(size_json(host.inner_size()));
        case PageOperation::window_outer_size:
            return CommandReply::success(size_json(host.outer_size()));
        case PageOperation::window_position:
            return CommandReply::success(point_json(host.position()));
        case PageOperation::window_is_maximized:
            // Each flag query calls host.flags() anew and uses only its own field.
            return CommandReply::success(host.flags().maximized);
        case PageOperation::window_is_minimized:
            return CommandReply::success(host.flags().minimized);
        case PageOperation::window_is_fullscreen:
            return CommandReply::success(host.flags().fullscreen);
        case PageOperation::window_is_focused:
            return CommandReply::success(host.flags().focused);
        case PageOperation::window_is_visible:
            return CommandReply::success(host.flags().visible);
        case PageOperation::window_scale_factor:
            return CommandReply::success(host.scale_factor());
        case PageOperation::window_current_monitor: {
            // The index and the list come from two separate host calls, so the index is checked
            // against the list that was actually read.
            const auto index = host.current_monitor();
            const std::vector<MonitorInfo> monitors = host.monitors();
            // No monitor, or an index past the list (for example 2 with two monitors), answers
            // null rather than failing.
            if (!index || *index >= monitors.size()) {
                return CommandReply::success(nullptr);
            }
            return CommandReply::success(monitor_json(monitors[*index]));
        }
        case PageOperation::window_available_monitors: {
            Json monitors = Json::array();
            for (const MonitorInfo& monitor : host.monitors()) {
                monitors.push_back(monitor_json(monitor));
            }
            return CommandReply::success(std::move(monitors));
        }
        case PageOperation::window_toggle_maximize:
            host.toggle_maximize();
            // The toggle gives no value; success with null only says it was asked for.
            return CommandReply::success(nullptr);
        // Any operation not listed above, including window changes, becomes an error naming it.
        default:
            return CommandReply::error("window operation " +
                                       std::string(operation_name(operation)) +
                                       " is not supported by this shell");
    }
}

}  // namespace vantrel::shell
