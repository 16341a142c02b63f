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
    // The interview page's own microphone and camera (WebKitGTK's capture
    // states of the web view): whether it captures now, and how often it has
    // started to, so that a use that began and ended between two scans is
    // known as well. While the page captures a device, the engine's own use
    // of it is the page's.
    bool page_records_audio = false;
    bool page_uses_camera = false;
    std::uint64_t page_audio_starts = 0;
    std::uint64_t page_camera_starts = 0;
};

}  // namespace vantrel
