#include "shell/platform/windows/engine_options.hpp"

#include <algorithm>

#include "shell/bridge/bridge_message.hpp"
#include "shell/bridge/bridge_script.hpp"

namespace vantrel::shell::platform {

namespace {

// The engine's document scripts run in every frame, and the page's world is
// the bridge's world: the API and the bridge go to the top document only,
// and `postMessage` is taken before the page's own scripts can replace it.
std::string top_frame_script(std::string_view own_origin) {
    return "if (window === window.top) {\n" + page_api_script() + "\n" +
           bridge_world_script(own_origin, POSTED_MESSAGE_FUNCTION) + "\n}\n";
}

LoadFailure reason_of(const FailedLoad& load) {
    switch (load.error) {
        case NavigationError::certificate:
            return LoadFailure::certificate;
        case NavigationError::no_connection:
        case NavigationError::aborted:
            return LoadFailure::no_connection;
        case NavigationError::invalid_response:
            return LoadFailure::server_error;
        case NavigationError::cancelled:
        case NavigationError::other:
            break;
    }
    return load.http_status >= 400 ? LoadFailure::server_error : LoadFailure::other;
}

// Characters that no address an engine serialises holds unescaped, and
// that a command line could split an address at or quote it with.
bool is_plain_address_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) {
        return false;
    }
    constexpr std::string_view refused = "\"<>\\^`{|}";
    return refused.find(c) == std::string_view::npos;
}

}  // namespace

// Token, then the call's id in decimal (nothing when the bridge has none),
// one space, and the body. The id is a number or null, which `typeof`
// tells apart whatever the page has done to the built-ins.
const std::string_view POSTED_MESSAGE_FUNCTION =
    "((webview, post) => (token, id, body) =>"
    " post.call(webview, token + (typeof id === 'number' ? id : '') + ' ' + body))"
    "(window.chrome.webview, window.chrome.webview.postMessage)";

EngineOptions engine_options(const AppConfig& config, const WindowConfig& window,
                             const PageSetup& page, std::string_view local_app_data) {
    EngineOptions options;
    options.start_url = page.start_url;
    options.document_script = top_frame_script(page.own_origin);
    options.user_agent = window.user_agent;
    if (!local_app_data.empty()) {
        std::string folder(local_app_data);
        if (folder.back() != '\\' && folder.back() != '/') {
            folder += '\\';
        }
        options.user_data_folder = folder + config.identity.identifier;
    }
    options.javascript = window.javascript;
    options.developer_tools = window.developer_tools;
    options.zoom_control = window.zoom_hotkeys;
    options.external_drop = !window.file_drop_handled_by_shell;
    options.autofill = window.autofill;
    options.private_mode = window.incognito;
    options.ignore_tls_errors = config.security.ignore_tls_errors;
    // Nothing the person presses, clicks or swipes leaves or copies the
    // interview page: a reload would take a new baseline of the watch.
    options.browser_accelerator_keys = false;
    options.default_context_menus = false;
    options.swipe_navigation = false;
    options.pinch_zoom = false;
    options.status_bar = false;
    options.history_navigation = false;
    return options;
}

std::optional<PageMessage> posted_page_message(std::string source_url, std::string_view posted) {
    if (posted.size() < BRIDGE_TOKEN_LENGTH ||
        !is_bridge_token(posted.substr(0, BRIDGE_TOKEN_LENGTH))) {
        return std::nullopt;
    }
    const std::size_t space = posted.find(' ', BRIDGE_TOKEN_LENGTH);
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    PageMessage message{std::move(source_url), std::string(posted.substr(0, BRIDGE_TOKEN_LENGTH)),
                        std::string(posted.substr(space + 1))};
    message.id = bridge_id_of_text(posted.substr(BRIDGE_TOKEN_LENGTH, space - BRIDGE_TOKEN_LENGTH));
    return message;
}

std::optional<LoadFailure> load_failure_for(const FailedLoad& load) {
    if (!load.engine_error_page) {
        // Cancelled, turned into a download, answered with no content, or
        // taken elsewhere as a new window: the document on screen stays.
        if (load.error == NavigationError::cancelled || load.error == NavigationError::aborted) {
            return std::nullopt;
        }
        // The server's own answer is on screen, and says what happened.
        if (load.http_status != 0 && load.error != NavigationError::certificate) {
            return std::nullopt;
        }
    }
    return reason_of(load);
}

bool may_open_in_browser(std::string_view address) {
    return is_browser_address(address) &&
           std::all_of(address.begin(), address.end(), is_plain_address_character);
}

}  // namespace vantrel::shell::platform
