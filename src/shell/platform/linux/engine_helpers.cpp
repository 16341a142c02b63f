#include "shell/host/host.hpp"

namespace vantrel::shell {

// Where WebKitGTK installs WebKitWebProcess and WebKitNetworkProcess, found
// when the program is built (platform/linux/host.cmake).
std::string engine_helper_folder() {
    return VANTREL_WEBKIT_HELPER_FOLDER;
}

}  // namespace vantrel::shell
