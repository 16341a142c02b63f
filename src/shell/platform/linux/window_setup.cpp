/*
 * Builds the program's main GTK window from the window configuration, and shows a blocking error
 * dialog for a failed start. new_main_window takes its default size from fitted_default_size,
 * which asks work_area for the primary monitor's work area (or the first monitor's) and fits the
 * configured size into it. It then applies the window flags and an icon made from the
 * configuration's RGBA pixels. show_message_and_wait runs the dialog's own loop until it is
 * closed.
 */
#include "shell/platform/linux/window_setup.hpp"

#include <optional>

#include "shell/host/window_placement.hpp"

namespace vantrel::shell::platform {

namespace {

// Copied: the pixbuf may outlive the configuration that holds the pixels.
GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
    // Multiplied in size_t so that large dimensions cannot overflow int; a 32×32 icon must hold
    // exactly 32·32·4 = 4096 bytes.
    const auto pixels =
        static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != pixels * 4) {
        return nullptr;
    }
    // g_bytes_new copies the pixels; the pixbuf keeps its own reference to the bytes, so dropping
    // ours below leaves it the owner.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Tightly packed 8-bit RGBA with alpha, so each row is width·4 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// The work area (the screen less panels) of the monitor the window will
// most likely open on, in the toolkit's logical pixels.
std::optional<PixelRect> work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // When the display names no primary monitor, the first monitor stands in.
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) {
        return std::nullopt;
    }
    return PixelRect{area.x, area.y, area.width, area.height};
}

// The configured size, cut to the work area so that the page's bottom with
// its buttons is on the screen.
PixelRect fitted_default_size(const WindowConfig& window) {
    const PixelRect wanted{0, 0, static_cast<int>(window.width), static_cast<int>(window.height)};
    const auto area = work_area();
    // Only the fitted width and height are used later; the position is left to the window manager
    // or to centring.
    return area ? fit_into_work_area({area->x, area->y, wanted.width, wanted.height}, *area)
                : wanted;
}

}  // namespace

GtkWidget* new_main_window(const WindowConfig& window) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* top = GTK_WINDOW(widget);
    gtk_window_set_title(top, window.title.c_str());
    const PixelRect size = fitted_default_size(window);
    gtk_window_set_default_size(top, size.width, size.height);
    gtk_window_set_resizable(top, window.resizable);
    gtk_window_set_deletable(top, window.closable);
    gtk_window_set_decorated(top, window.decorations);
    gtk_window_set_keep_above(top, window.always_on_top);
    gtk_window_set_skip_taskbar_hint(top, window.skip_taskbar);
    gtk_window_set_focus_on_map(top, window.focus);
    gtk_window_set_type_hint(top, GDK_WINDOW_TYPE_HINT_NORMAL);
    if (GdkPixbuf* icon = icon_pixbuf(window.icon)) {
        gtk_window_set_icon(top, icon);
        // gtk_window_set_icon takes its own reference, so ours is released here.
        g_object_unref(icon);
    }
    if (window.centred) {
        gtk_window_set_position(top, GTK_WIN_POS_CENTER);
    }
    if (window.maximized) {
        gtk_window_maximize(top);
    }
    if (window.fullscreen) {
        gtk_window_fullscreen(top);
    }
    return widget;
}

void show_message_and_wait(const StartFailureMessage& message) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", message.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Blocks in a nested main loop until the person closes the dialog.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace vantrel::shell::platform
