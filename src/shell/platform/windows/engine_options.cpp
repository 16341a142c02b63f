#include "shell/platform/windows/engine_options.hpp"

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

}  // namespace

const std::string_view POSTED_MESSAGE_FUNCTION =
    "((webview, post) => (token, body) => post.call(webview, token + body))"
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
    return options;
}

std::optional<PageMessage> posted_page_message(std::string source_url, std::string_view posted) {
    if (posted.size() < BRIDGE_TOKEN_LENGTH ||
        !is_bridge_token(posted.substr(0, BRIDGE_TOKEN_LENGTH))) {
        return std::nullopt;
    }
    return PageMessage{std::move(source_url), std::string(posted.substr(0, BRIDGE_TOKEN_LENGTH)),
                       std::string(posted.substr(BRIDGE_TOKEN_LENGTH))};
}

}  // namespace vantrel::shell::platform
