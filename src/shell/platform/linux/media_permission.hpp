#pragma once

#include <gtk/gtk.h>

#include "shell/access/page_url.hpp"

namespace vantrel::shell::platform {

// Answers the view's permission requests: camera, microphone and screen
// for the interview page's own origin, after asking the person in a modal
// dialog that does not block the loop (until they answer Yes or No; a
// closed dialog denies only the requests that waited for it) (or taking a test's answer in a test
// build); every other permission denied without asking. WebKitGTK does not say which frame asked;
// its permissions policy already keeps media from frames of other origins that the page did not
// delegate to.
void answer_permission_requests(GtkWidget* view, const Origin& own_origin);

}  // namespace vantrel::shell::platform
