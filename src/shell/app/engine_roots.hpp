#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "watch/engine_processes.hpp"
#include "watch/process_key.hpp"

namespace vantrel::shell {

// The window's own engine processes as the host learns them: set on the UI
// thread, read by the watch on its own thread.
class EngineRoots {
  public:
    // What the engine's processes are before the first engine names its own
    // (engine_processes_before_start() in host.hpp).
    explicit EngineRoots(EngineProcesses before_start) : processes_(std::move(before_start)) {}

    // A new engine's roots replace the old engine's. The folder of their
    // executables, where it could be read, holds the processes of the engines
    // to come and ends the rule by file name; where it could not, the last
    // one known stays.
    void set_roots(std::vector<ProcessKey> roots, std::string executable_folder) {
        std::lock_guard lock(mutex_);
        processes_.roots = std::move(roots);
        if (!executable_folder.empty()) {
            processes_.helper_folder = std::move(executable_folder);
            processes_.helper_file_name.clear();
        }
    }

    EngineProcesses current() const {
        std::lock_guard lock(mutex_);
        return processes_;
    }

    // The page's own use of the microphone and the camera, as the web view
    // tells it; each start is counted.
    void set_page_capture(bool records_audio, bool uses_camera) {
        std::lock_guard lock(mutex_);
        processes_.page_audio_starts += records_audio && !processes_.page_records_audio ? 1 : 0;
        processes_.page_camera_starts += uses_camera && !processes_.page_uses_camera ? 1 : 0;
        processes_.page_records_audio = records_audio;
        processes_.page_uses_camera = uses_camera;
    }

  private:
    mutable std::mutex mutex_;
    EngineProcesses processes_;
};

}  // namespace vantrel::shell
