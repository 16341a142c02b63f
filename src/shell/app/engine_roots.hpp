#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "watch/engine_processes.hpp"

namespace vantrel::shell {

// The window's own engine processes as the host learns them: set on the UI
// thread, read by the watch on its own thread.
class EngineRoots {
  public:
    explicit EngineRoots(std::string helper_folder) : helper_folder_(std::move(helper_folder)) {}

    // Replaces the roots: a new engine's roots replace the old engine's.
    void set_root_pids(std::vector<std::uint32_t> root_pids) {
        std::lock_guard lock(mutex_);
        root_pids_ = std::move(root_pids);
    }

    EngineProcesses current() const {
        std::lock_guard lock(mutex_);
        EngineProcesses engine{root_pids_, helper_folder_};
        add_page_capture(engine);
        return engine;
    }

    // The page's own use of the microphone and the camera, as the web view
    // tells it; each start is counted.
    void set_page_capture(bool records_audio, bool uses_camera) {
        std::lock_guard lock(mutex_);
        page_audio_starts_ += records_audio && !page_records_audio_ ? 1 : 0;
        page_camera_starts_ += uses_camera && !page_uses_camera_ ? 1 : 0;
        page_records_audio_ = records_audio;
        page_uses_camera_ = uses_camera;
    }

  private:
    const std::string helper_folder_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> root_pids_;

    void add_page_capture(EngineProcesses& engine) const {
        engine.page_records_audio = page_records_audio_;
        engine.page_uses_camera = page_uses_camera_;
        engine.page_audio_starts = page_audio_starts_;
        engine.page_camera_starts = page_camera_starts_;
    }
    bool page_records_audio_ = false;
    bool page_uses_camera_ = false;
    std::uint64_t page_audio_starts_ = 0;
    std::uint64_t page_camera_starts_ = 0;
};

}  // namespace vantrel::shell
