#pragma once

#include <filesystem>

#include "shell/app/app_config.hpp"

namespace vantrel::shell {

// Where the window program keeps its log: "vantrel.log" in the folder named
// after the application in the user's state folder (Linux:
// $XDG_STATE_HOME, by default ~/.local/state) or local application-data
// folder (Windows: %LOCALAPPDATA%). Empty when that folder is unknown.
std::filesystem::path log_file_path(const AppIdentity& identity);

}  // namespace vantrel::shell
