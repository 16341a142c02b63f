#pragma once

// What a Windows web engine needs from the configuration, and the rules the
// host applies to what an engine reports, worked out without any system
// header so that both engines share them: the WebView2 engine, built only
// where its SDK is, and the stand-in the tests drive.

#include <optional>
#include <string>
#include <string_view>

#include "shell/access/page_url.hpp"
#include "shell/app/app_config.hpp"
#include "shell/host/host.hpp"
#include "shell/host/load_error_page.hpp"

namespace vantrel::shell::platform {

struct EngineOptions {
    std::string start_url;
    // At document start in every frame; it installs the page API and the
    // bridge in the top frame only.
    std::string document_script;
    std::string user_agent;        // empty: the engine's own
    std::string user_data_folder;  // empty: the engine's default place
    bool javascript = true;
    bool developer_tools = false;
    bool zoom_control = false;
    // Files dropped from other programs reach the page only when the shell
    // leaves file drops to it.
    bool external_drop = false;
    bool autofill = true;
    bool private_mode = false;
    bool ignore_tls_errors = false;
    // The engine's own ways to leave, reload, print or save the page, or
    // to change how it is shown. Editing keys (copy, cut, paste, select
    // all, undo) are not browser keys and stay.
    bool browser_accelerator_keys = false;  // F5, Ctrl+R, Ctrl+P, Ctrl+S, Alt+Left, …
    bool default_context_menus = false;     // Back, Refresh, Print, Save as, Save image as
    bool swipe_navigation = false;
    bool pinch_zoom = false;
    bool status_bar = false;
    // Back and forward to another document, however asked for (the mouse's
    // back and forward buttons have no setting of their own).
    bool history_navigation = false;
};

// `local_app_data` is the user's local application-data folder, empty when
// it cannot be determined.
EngineOptions engine_options(const AppConfig& config, const WindowConfig& window,
                             const PageSetup& page, std::string_view local_app_data);

// The bridge's post function on an engine whose page world has
// `window.chrome.webview`: token, call id and body go as one string.
extern const std::string_view POSTED_MESSAGE_FUNCTION;

// A message as the post function above sent it, with the address of the
// sending document as the engine reports it. Nothing when the text is not
// the bridge's.
std::optional<PageMessage> posted_page_message(std::string source_url, std::string_view posted);

// How a navigation of the main frame ended without its document.
enum class NavigationError {
    cancelled,         // by the shell, the page, a later navigation, a download or a 204
    aborted,           // the response stopped; downloads and new windows end so too
    no_connection,     // unreachable, name not found, reset, timed out
    certificate,       // the server's certificate was refused
    invalid_response,  // the server's answer was not HTTP
    other,
};

struct FailedLoad {
    std::string address;
    NavigationError error = NavigationError::other;
    int http_status = 0;  // of the response; 0 when none came
    // The engine put its own error page in place of the document.
    bool engine_error_page = false;
};

// What the window shows for a failed load: the program's error page for
// this reason, or nothing when what is on screen may stay there (the page
// still shown, or the server's own answer).
std::optional<LoadFailure> load_failure_for(const FailedLoad& load);

// Whether an address the page wants a new window for goes to the person's
// browser: an http: or https: address, and nothing in it that a command
// line could read as more than one address (the engines give addresses
// with such characters escaped).
bool may_open_in_browser(std::string_view address);

}  // namespace vantrel::shell::platform
