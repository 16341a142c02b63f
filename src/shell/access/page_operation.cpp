#include "shell/access/page_operation.hpp"

#include <array>
#include <span>
#include <utility>

namespace vantrel::shell {

namespace {

using Named = std::pair<PageOperation, std::string_view>;

constexpr std::array WINDOW_OPERATIONS{
    Named{PageOperation::window_title, "title"},
    Named{PageOperation::window_inner_size, "innerSize"},
    Named{PageOperation::window_outer_size, "outerSize"},
    Named{PageOperation::window_position, "position"},
    Named{PageOperation::window_is_maximized, "isMaximized"},
    Named{PageOperation::window_is_minimized, "isMinimized"},
    Named{PageOperation::window_is_fullscreen, "isFullscreen"},
    Named{PageOperation::window_is_focused, "isFocused"},
    Named{PageOperation::window_is_visible, "isVisible"},
    Named{PageOperation::window_scale_factor, "scaleFactor"},
    Named{PageOperation::window_current_monitor, "currentMonitor"},
    Named{PageOperation::window_available_monitors, "availableMonitors"},
    Named{PageOperation::window_toggle_maximize, "toggleMaximize"},
    Named{PageOperation::window_set_always_on_top, "setAlwaysOnTop"},
    Named{PageOperation::window_set_position, "setPosition"},
    Named{PageOperation::window_set_size, "setSize"},
    Named{PageOperation::window_close, "close"},
    Named{PageOperation::window_hide, "hide"},
    Named{PageOperation::window_set_content_protected, "setContentProtected"},
    Named{PageOperation::window_create, "create"},
};

constexpr std::array APP_OPERATIONS{
    Named{PageOperation::app_identifier, "identifier"},
    Named{PageOperation::app_name, "name"},
    Named{PageOperation::app_version, "version"},
};

template <class Table>
std::optional<PageOperation> find_named(const Table& table, std::string_view name) {
    for (const auto& [operation, operation_name] : table) {
        if (operation_name == name) {
            return operation;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view operation_name(PageOperation operation) {
    switch (operation) {
        case PageOperation::invoke_command:
            return "invoke";
        case PageOperation::listen_event:
            return "listen";
        case PageOperation::unlisten_event:
            return "unlisten";
        default:
            break;
    }
    for (const auto& table :
         {std::span<const Named>(WINDOW_OPERATIONS), std::span<const Named>(APP_OPERATIONS)}) {
        for (const auto& [candidate, name] : table) {
            if (candidate == operation) {
                return name;
            }
        }
    }
    return "unknown";
}

std::optional<PageOperation> window_operation_named(std::string_view name) {
    return find_named(WINDOW_OPERATIONS, name);
}

std::optional<PageOperation> app_operation_named(std::string_view name) {
    return find_named(APP_OPERATIONS, name);
}

}  // namespace vantrel::shell
