#pragma once

#include <optional>
#include <string_view>

namespace vantrel::shell {

// Everything the page can ask of the shell. The access table grants these
// one by one; an operation without a grant is refused.
enum class PageOperation {
    invoke_command,
    listen_event,
    unlisten_event,

    window_title,
    window_inner_size,
    window_outer_size,
    window_position,
    window_is_maximized,
    window_is_minimized,
    window_is_fullscreen,
    window_is_focused,
    window_is_visible,
    window_scale_factor,
    window_current_monitor,
    window_available_monitors,
    window_toggle_maximize,

    window_set_always_on_top,
    window_set_position,
    window_set_size,
    window_close,
    window_hide,
    window_set_content_protected,
    window_create,

    app_identifier,
    app_name,
    app_version,
};

// The page-side name of a window or application operation ("innerSize",
// "version"); the bridge script uses the same names.
std::string_view operation_name(PageOperation operation);

// The window operation with that page-side name, if any.
std::optional<PageOperation> window_operation_named(std::string_view name);

// The application operation with that page-side name, if any.
std::optional<PageOperation> app_operation_named(std::string_view name);

}  // namespace vantrel::shell
