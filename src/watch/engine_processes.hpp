#pragma once

#include <string>
#include <vector>

#include "watch/process_key.hpp"

namespace vantrel {

// How the system writes executable paths, and so how they are compared.
enum class PathRules {
    posix,    // names between '/', case kept (Linux)
    windows,  // names between '\' or '/', case ignored (Windows)
};

// The processes of the window's own web engine, which no rule reports. A
// process descends from another only when that one started no later than it
// did, so a reused parent pid never makes a process the engine's.
struct EngineProcesses {
    // Each of these and everything that descends from it (Windows: the
    // WebView2 browser process). A root with a start time is that process
    // alone: its pid, handed to a process that started at another time,
    // names no root. A root without one is known by its pid.
    std::vector<ProcessKey> roots;
    // The processes that descend from the own process and whose executable
    // lies in this folder or below it, and everything that descends from
    // them. Linux: WebKit's folder of helper programs. Windows: the WebView2
    // runtime's folder, that of the last engine's browser process, so that
    // the processes of an engine created anew are the engine's before it has
    // named its browser process. Empty for none.
    std::string helper_folder;
    // Likewise for the descendants whose executable file has this name
    // (Windows, before the first engine has named its browser process:
    // msedgewebview2.exe, the runtime's one executable). Empty for none.
    std::string helper_file_name;
    PathRules paths = PathRules::posix;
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
