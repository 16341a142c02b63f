#include "shell/access/media_permission.hpp"

namespace vantrel::shell {

PermissionDecision decide_permission(PermissionKind kind, bool top_frame,
                                     std::string_view requesting_url, const Origin& own_origin,
                                     const MediaConsent& consent) {
    if (kind == PermissionKind::other || !top_frame || !has_origin(requesting_url, own_origin)) {
        return PermissionDecision::deny;
    }
    if (!consent.allowed) {
        return PermissionDecision::ask_person;
    }
    return *consent.allowed ? PermissionDecision::allow : PermissionDecision::deny;
}

bool take_consent_answer(MediaConsent& consent, ConsentAnswer answer) {
    if (answer == ConsentAnswer::closed) {
        return false;
    }
    consent.allowed = answer == ConsentAnswer::yes;
    return *consent.allowed;
}

std::string media_permission_question(const Origin& page_origin) {
    return "The interview page " + serialise_origin(page_origin) +
           " asks to use your camera, your microphone or your screen.\n\n"
           "Allow it for as long as Kestrova runs?";
}

}  // namespace vantrel::shell
