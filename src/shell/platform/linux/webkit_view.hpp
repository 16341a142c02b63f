#pragma once

#include <gtk/gtk.h>

#include <string>

#include "shell/app/app_config.hpp"
#include "shell/host/host.hpp"

namespace vantrel::shell::platform {

// A WebKitGTK web view set up as the window asks: its own data folder for
// cookies, storage and cache, the user agent and the security settings, the
// page API and the bridge at document start in the top frame only, every
// bridge message handed to `page.receive`, and the page policies
// (webkit_policies.hpp). Starts loading nothing.
GtkWidget* create_web_view(const AppConfig& config, const WindowConfig& window,
                           const PageSetup& page);

// Runs script in the bridge's world of the current top document.
void run_in_bridge_world(GtkWidget* view, const std::string& script);

// The address of the document the main frame shows, as it was committed
// (and followed through same-origin pushState and hash changes): not the
// address of a navigation still loading. Empty before the first commit.
std::string current_address(GtkWidget* view);

void load_address(GtkWidget* view, const std::string& url);

// The folder that holds the page's browsing data: $XDG_DATA_HOME/<identifier>.
std::string browsing_data_folder(const AppIdentity& identity);

}  // namespace vantrel::shell::platform
