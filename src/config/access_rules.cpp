/*
 * Builds the access table for the application's own pages: one grant for each operation in a fixed
 * list, each tied to the main window's label and the given origin.
 */
#include "config/access_rules.hpp"

#include <array>
#include <string>

namespace vantrel::config {

namespace {

using shell::PageOperation;

// Commands, event listening, window queries, the maximize toggle and the app's identity; an
// operation left out of this list gets no grant from this table.
constexpr std::array GRANTED_OPERATIONS{
    PageOperation::invoke_command,
    PageOperation::listen_event,
    PageOperation::unlisten_event,
    PageOperation::window_title,
    PageOperation::window_inner_size,
    PageOperation::window_outer_size,
    PageOperation::window_position,
    PageOperation::window_is_maximized,
    PageOperation::window_is_minimized,
    PageOperation::window_is_fullscreen,
    PageOperation::window_is_focused,
    PageOperation::window_is_visible,
    PageOperation::window_scale_factor,
    PageOperation::window_current_monitor,
    PageOperation::window_available_monitors,
    PageOperation::window_toggle_maximize,
    PageOperation::app_identifier,
    PageOperation::app_name,
    PageOperation::app_version,
};

}  // namespace

shell::AccessTable build_access_table(const shell::Origin& own_pages) {
    shell::AccessTable table;
    table.grants.reserve(GRANTED_OPERATIONS.size());
    for (PageOperation operation : GRANTED_OPERATIONS) {
        table.grants.push_back({std::string(MAIN_WINDOW_LABEL), own_pages, operation});
    }
    return table;
}

}  // namespace vantrel::config
