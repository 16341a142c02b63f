#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vantrel::shell::platform {

// What the page cannot do with the web view, whatever it asks:
// - no local file replaces the page;
// - a new window (a target=_blank link, window.open) opens the person's
//   browser on an http: or https: address the person asked for, and no
//   window of ours; every other scheme is refused;
// - a response the view cannot show is not downloaded;
// - the default context menu is off;
// - a failed load of the main frame shows the program's error page, whose
//   "Try again" loads `retry_address`.
void install_page_policies(GtkWidget* view, const std::string& retry_address);

// Every download of this context is cancelled before it writes anything.
void refuse_downloads(WebKitWebContext* context);

}  // namespace vantrel::shell::platform
