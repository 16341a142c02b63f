#include "shell/platform/linux/input_guard.hpp"

#include <gdk/gdkkeysyms.h>

namespace vantrel::shell::platform {

namespace {

// The key as the first (Latin) group of the layout names it, so that Ctrl+R
// is taken on a Cyrillic or Greek layout as well.
guint latin_keyval(const GdkEventKey* event) {
    guint keyval = gdk_keyval_to_lower(event->keyval);
    if (keyval < 0x80 || keyval >= GDK_KEY_F1) {
        return keyval;
    }
    guint latin = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                            static_cast<GdkModifierType>(event->state), 0, &latin,
                                            nullptr, nullptr, nullptr)) {
        return gdk_keyval_to_lower(latin);
    }
    return keyval;
}

bool is_taken_key(const GdkEventKey* event) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
    const bool alt = (modifiers & GDK_MOD1_MASK) != 0;
    switch (latin_keyval(event)) {
        case GDK_KEY_F5:  // reload, with any modifier
        case GDK_KEY_Reload:
        case GDK_KEY_Refresh:
        case GDK_KEY_Back:
        case GDK_KEY_Forward:
        case GDK_KEY_Save:
            return true;
        case GDK_KEY_r:
        case GDK_KEY_p:
        case GDK_KEY_s:
            return ctrl && !alt;  // with or without Shift
        case GDK_KEY_Left:
        case GDK_KEY_Right:
        case GDK_KEY_KP_Left:
        case GDK_KEY_KP_Right:
            return alt && !ctrl;
        default:
            return false;
    }
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) noexcept {
    return is_taken_key(event) ? TRUE : FALSE;
}

// X11 numbers the mouse's back and forward buttons 8 and 9.
constexpr guint BACK_BUTTON = 8;
constexpr guint FORWARD_BUTTON = 9;

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) noexcept {
    return event->button == BACK_BUTTON || event->button == FORWARD_BUTTON ? TRUE : FALSE;
}

// Touchpad swipes go back and forward, pinches zoom.
gboolean on_event(GtkWidget*, GdkEvent* event, gpointer) noexcept {
    switch (event->type) {
        case GDK_TOUCHPAD_SWIPE:
        case GDK_TOUCHPAD_PINCH:
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void guard_input(GtkWidget* window, GtkWidget* view) {
    // Key events reach the window before its focus widget, the web view.
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    // Button and gesture events reach the web view first; these handlers
    // run before its own.
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(view, "event", G_CALLBACK(on_event), nullptr);
}

}  // namespace vantrel::shell::platform
