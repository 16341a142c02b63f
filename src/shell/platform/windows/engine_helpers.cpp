#include "shell/host/host.hpp"

namespace vantrel::shell {

// WebView2 names its browser process, whose descendants are all the engine's,
// through engine_started: no folder is needed.
std::string engine_helper_folder() {
    return {};
}

}  // namespace vantrel::shell
