#pragma once

// Camera, microphone and screen for the interview page's top frame, with
// the person's one answer per run, asked in a Win32 message box; every
// other permission is denied without a question.

#include <windows.h>

#include <functional>
#include <vector>

#include "shell/access/media_permission.hpp"
#include "shell/platform/windows/web_engine.hpp"

namespace vantrel::shell::platform {

class MediaConsentDialog {
  public:
    MediaConsentDialog(Origin own_origin, std::function<bool(std::function<void()>)> post)
        : own_origin_(std::move(own_origin)), post_(std::move(post)) {}

    // The window the question is put over; none once it has gone.
    void set_owner(HWND owner) { owner_ = owner; }

    // UI thread, from the engine's handler: answers at once, or after the
    // person has answered, from the queue.
    void request(const PermissionRequest& request, std::function<void(bool allowed)> answer);

  private:
    void ask();

    Origin own_origin_;
    std::function<bool(std::function<void()>)> post_;
    HWND owner_ = nullptr;
    MediaConsent consent_;
    bool asking_ = false;
    std::vector<std::function<void(bool)>> waiting_;
};

}  // namespace vantrel::shell::platform
