#pragma once

#include <gtk/gtk.h>

#include "shell/app/app_config.hpp"
#include "shell/app/start_failure.hpp"

namespace vantrel::shell::platform {

// A top-level window set up as the configuration asks: title, a default
// size cut to the work area of its screen, the window's flags and its icon.
// Not shown yet.
GtkWidget* new_main_window(const WindowConfig& window);

// A modal message box over no window; returns once the person has closed
// it. Never call it from a WebKit signal handler: it runs a loop of its own.
void show_message_and_wait(const StartFailureMessage& message);

}  // namespace vantrel::shell::platform
