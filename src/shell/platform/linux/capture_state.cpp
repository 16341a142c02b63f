/*
 * Passes the web view's microphone and camera capture states to a caller's callback. The callback
 * is copied onto the heap and owned by the view, and a change to either property calls it with
 * both current states.
 */
#include "shell/platform/linux/capture_state.hpp"

#include <webkit2/webkit2.h>

namespace vantrel::shell::platform {

namespace {

using Changed = std::function<void(bool, bool)>;

void on_capture_state(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
    const bool records_audio =
        webkit_web_view_get_microphone_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
    const bool uses_camera =
        webkit_web_view_get_camera_capture_state(view) != WEBKIT_MEDIA_CAPTURE_STATE_NONE;
    (*static_cast<Changed*>(data))(records_audio, uses_camera);
}

}  // namespace

void tell_capture_state(GtkWidget* view, const Changed& changed) {
    if (!changed) {
        return;
    }
    // The view owns this copy and deletes it when the view is finalized, so the two handlers below
    // share one pointer that lives as long as the view.
    auto* kept = new Changed(changed);
    g_object_set_data_full(G_OBJECT(view), "vantrel-capture-state", kept,
                           [](gpointer owned) { delete static_cast<Changed*>(owned); });
    g_signal_connect(view, "notify::microphone-capture-state", G_CALLBACK(on_capture_state), kept);
    g_signal_connect(view, "notify::camera-capture-state", G_CALLBACK(on_capture_state), kept);
}

}  // namespace vantrel::shell::platform
