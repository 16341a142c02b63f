#pragma once

#include <string_view>

#include "shell/app/app_config.hpp"

namespace vantrel::config {

// The one window the rules cover.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The fixed table for the application's own pages in the main window:
// the program's commands, listening and unlistening, the window queries
// and the maximize toggle, and the application's identity. Nothing that
// changes the window (keep on top, move, resize, close, hide, hide from
// capture, open windows) is granted.
shell::AccessTable build_access_table(const shell::Origin& own_pages);

}  // namespace vantrel::config
