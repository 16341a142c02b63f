#pragma once

#include <string_view>

#include "shell/app/app_config.hpp"

namespace vantrel::config {

// The address the development build loads.
inline constexpr std::string_view DEV_FRONTEND_URL = "http://localhost:3000/";

// The configuration of this build: the production address, or the local
// development server in a development build. An address or version that
// does not parse is a fatal error.
shell::AppConfig build_app_config();

// The same configuration with another frontend base address; used by the
// build above and by the window tests, which serve their own pages.
shell::AppConfig build_app_config_for(std::string_view frontend_url, bool development);

}  // namespace vantrel::config
