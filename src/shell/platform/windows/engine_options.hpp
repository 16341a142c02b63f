#pragma once

// What a Windows web engine needs from the configuration, worked out
// without any system header so that both engines share it: the WebView2
// engine, built only where its SDK is, and the stand-in the tests drive.

#include <optional>
#include <string>
#include <string_view>

#include "shell/access/page_url.hpp"
#include "shell/app/app_config.hpp"
#include "shell/host/host.hpp"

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
};

// `local_app_data` is the user's local application-data folder, empty when
// it cannot be determined.
EngineOptions engine_options(const AppConfig& config, const WindowConfig& window,
                             const PageSetup& page, std::string_view local_app_data);

// The bridge's post function on an engine whose page world has
// `window.chrome.webview`: the token and the body go as one string.
extern const std::string_view POSTED_MESSAGE_FUNCTION;

// A message as the post function above sent it, with the address of the
// sending document as the engine reports it. Nothing when the text is not
// the bridge's.
std::optional<PageMessage> posted_page_message(std::string source_url, std::string_view posted);

}  // namespace vantrel::shell::platform
