#pragma once

#include "shell/app_config.hpp"
#include "shell/builder.hpp"

namespace vantrel::shell {

// Builds the application and its event loop on the calling thread, opens
// the configured window, calls the setup hook once, and runs the loop until
// the main window closes. Then it ends the process with the loop's exit
// status, without static destruction: threads that are never joined are
// cut off wherever they are. A failure to build the application is the
// fatal error "error while running application: <reason>".
[[noreturn]] void run(Builder builder, AppConfig config);

}  // namespace vantrel::shell
