#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/access/page_url.hpp"

namespace vantrel::shell {

// What a page asks the web engine for.
enum class PermissionKind {
    camera,
    microphone,
    display_capture,
    other,  // location, notifications, clipboard reading, MIDI, …
};

enum class PermissionDecision { allow, deny, ask_person };

// The person's answer about camera, microphone and screen: a Yes or a No
// stands until the program ends; until then the person is asked.
struct MediaConsent {
    std::optional<bool> allowed;
};

// How the person left the question.
enum class ConsentAnswer {
    yes,
    no,
    closed,  // neither: Escape, or the window's close button
};

// Takes the person's answer and returns whether the requests that waited
// for it are allowed. A question closed without an answer denies those
// requests only: one stray key must not cost the interview its camera, so
// the next request asks again.
bool take_consent_answer(MediaConsent& consent, ConsentAnswer answer);

// Camera, microphone and screen go to the interview page's own top frame
// only, and only with the person's consent; every other permission, every
// other origin and every frame is denied without asking.
PermissionDecision decide_permission(PermissionKind kind, bool top_frame,
                                     std::string_view requesting_url, const Origin& own_origin,
                                     const MediaConsent& consent);

// The question put to the person, naming the page's origin.
std::string media_permission_question(const Origin& page_origin);

}  // namespace vantrel::shell
