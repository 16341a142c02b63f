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
        return EngineProcesses{root_pids_, helper_folder_};
    }

  private:
    const std::string helper_folder_;
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> root_pids_;
};

}  // namespace vantrel::shell
