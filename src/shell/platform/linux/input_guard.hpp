#pragma once

#include <gtk/gtk.h>

namespace vantrel::shell::platform {

// Takes the keys, buttons and gestures that would leave, reload, print or
// save the page, before the web view sees them: F5 and Ctrl+R (with or
// without Shift, Ctrl+F5), Ctrl+P, Ctrl+S, Alt+Left and Alt+Right, the
// keyboard's back, forward, reload and save keys, the mouse's back and
// forward buttons, and touchpad swipes and pinches. Everything else, copy,
// cut, paste and select all in text fields included, goes to the page.
void guard_input(GtkWidget* window, GtkWidget* view);

}  // namespace vantrel::shell::platform
