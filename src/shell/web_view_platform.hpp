#pragma once

// The one seam between the portable window code and the web view of each
// system: WebKitGTK on Linux (platform/linux/web_view_webkit.cpp), WebView2
// on Windows (platform/windows/web_view_webview2.cpp).

#include <functional>
#include <string>

#include "shell/app_config.hpp"
#include "shell/page_bridge.hpp"

class wxWebView;

namespace vantrel::shell::platform {

// Before the window toolkit starts: settles where the web view keeps the
// page's browsing data (a folder named after the application identifier).
void prepare_web_runtime(const AppIdentity& identity);

// Called once, right after the web view is created and before it shows
// anything: applies the settings wxWebView has no option for, installs the
// page API and the bridge in the top frame, hands every bridge message to
// `receive` on the UI thread, and loads `start_url` once all that is in place.
void configure_web_view(wxWebView& view, const AppConfig& config, const WindowConfig& window,
                        std::function<void(const PageMessage&)> receive,
                        const std::string& start_url);

// Runs script in the bridge's world of the top document.
void run_in_bridge_world(wxWebView& view, const std::string& script);

}  // namespace vantrel::shell::platform
