#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace vantrel::shell::platform {

// Tells `changed` whenever the page starts or stops using the microphone or
// the camera, from the web view's "microphone-capture-state" and
// "camera-capture-state" (muted counts as using: the device stays open).
void tell_capture_state(GtkWidget* view,
                        const std::function<void(bool records_audio, bool uses_camera)>& changed);

}  // namespace vantrel::shell::platform
