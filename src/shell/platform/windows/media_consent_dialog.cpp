#include "shell/platform/windows/media_consent_dialog.hpp"

#include <optional>
#include <string>
#include <utility>

#include "shell/app/test_settings.hpp"
#include "shell/platform/windows/win32_text.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell::platform {

void MediaConsentDialog::request(const PermissionRequest& request,
                                 std::function<void(bool)> answer) {
    switch (decide_permission(request.kind, request.top_frame, request.address, own_origin_,
                              consent_)) {
        case PermissionDecision::allow:
            answer(true);
            return;
        case PermissionDecision::deny:
            answer(false);
            return;
        case PermissionDecision::ask_person:
            waiting_.push_back(std::move(answer));
            // The question is put once, from the queue after the engine's
            // handler has returned (WebView2's threading model: no modal
            // loop inside an event handler); requests that come while it is
            // open wait for its answer.
            if (!asking_) {
                asking_ = true;
                if (!post_([this] { ask(); })) {
                    asking_ = false;
                    for (auto& waiting : std::exchange(waiting_, {})) {
                        waiting(false);
                    }
                }
            }
            return;
    }
}

void MediaConsentDialog::ask() {
    const std::string origin = serialise_origin(own_origin_);
    ConsentAnswer answer = ConsentAnswer::closed;
    if (const std::optional<bool> test_answer = test_permission_answer()) {
        answer = *test_answer ? ConsentAnswer::yes : ConsentAnswer::no;
        write_line("camera, microphone and screen asked for by " + origin + ": " +
                   (*test_answer ? "allowed" : "denied") + " (test answer)");
    } else {
        // Yes and No only: the box has no close button, and Escape does
        // not close it. A box that could not be shown (0) answers nothing.
        const std::wstring question = to_wide(media_permission_question(own_origin_));
        const int pressed = MessageBoxW(owner_, question.c_str(), L"Kestrova",
                                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        answer = pressed == IDYES  ? ConsentAnswer::yes
                 : pressed == IDNO ? ConsentAnswer::no
                                   : ConsentAnswer::closed;
    }
    const bool allowed = take_consent_answer(consent_, answer);
    asking_ = false;
    for (auto& waiting : std::exchange(waiting_, {})) {
        waiting(allowed);
    }
}

}  // namespace vantrel::shell::platform
