#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// The processes of the window's own web engine, which no rule reports. A
// process descends from another only when that one started no later than it
// did, so a reused parent pid never makes a process the engine's.
struct EngineProcesses {
    // Each of these and everything that descends from it (Windows: the
    // WebView2 browser process).
    std::vector<std::uint32_t> root_pids;
    // The processes that descend from the own process and whose executable
    // lies in this folder, and everything that descends from them (Linux:
    // WebKit's folder of helper programs). Empty for none.
    std::string helper_folder;
};

}  // namespace vantrel
