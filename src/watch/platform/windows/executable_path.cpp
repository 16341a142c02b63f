// WebView2 names its browser process, so the engine has no helper folder on
// Windows and the scan never asks for a raw executable path here.
#include "watch/readings.hpp"

namespace vantrel {

std::string read_executable_path(std::uint32_t) {
    return {};
}

}  // namespace vantrel
