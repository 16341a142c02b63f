#include "shell/host/host.hpp"

namespace vantrel::shell {

// Where WebKitGTK installs WebKitWebProcess and WebKitNetworkProcess, found
// when the program is built (platform/linux/host.cmake).
EngineProcesses engine_processes_before_start() {
    EngineProcesses engine;
    engine.helper_folder = VANTREL_WEBKIT_HELPER_FOLDER;
    return engine;
}

}  // namespace vantrel::shell
