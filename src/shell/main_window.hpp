#pragma once

#include <string>

#include "shell/app_config.hpp"
#include "shell/page_bridge.hpp"
#include "shell/window_host.hpp"

namespace vantrel::shell {

// Opens the configured window on its page, with the bridge installed, and
// attaches it to the host. On failure returns nothing and fills `error`.
bool open_main_window(const AppConfig& config, const WindowConfig& window, WindowHost& host,
                      PageBridge& bridge, std::string& error);

}  // namespace vantrel::shell
