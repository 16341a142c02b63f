#pragma once

#include "shell/app/app_config.hpp"
#include "shell/app/builder.hpp"

namespace vantrel::shell {

// Starts the system's window toolkit on the calling thread, opens the
// configured window on its page with the bridge in place, calls the setup
// hook once when the window is shown and its web view exists, and runs the
// event loop until the main window closes. Then it ends the process with the
// loop's exit status, without static destruction: threads that are never
// joined are cut off wherever they are. A toolkit that cannot start is the
// fatal error "error while running application: <reason>".
[[noreturn]] void run(Builder builder, AppConfig config);

}  // namespace vantrel::shell
