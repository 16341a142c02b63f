#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

// The processes that hold a camera node open, looked for through /proc/PID/fd
// only when it can have changed: when a watched node is opened or closed
// (inotify's IN_OPEN and IN_CLOSE), or, for nodes that inotify cannot watch,
// at every CAMERA_SEARCH_EVERY-th read. The nodes are those of the cameras
// that the machine reading lists, listed again at every CAMERA_SEARCH_EVERY-th
// read. Any thread; calls are serialised.
class CameraHolders {
  public:
    static constexpr std::uint64_t CAMERA_SEARCH_EVERY = 5;

    // `video_class`: the video4linux class folder of sysfs
    // (/sys/class/video4linux); `node_folder`: where the nodes are (/dev).
    // `own_pid` is never listed.
    CameraHolders(std::string video_class, std::string node_folder, std::uint32_t own_pid);
    ~CameraHolders();
    CameraHolders(const CameraHolders&) = delete;
    CameraHolders& operator=(const CameraHolders&) = delete;

    // The holders as they stand, in /proc's order.
    std::vector<std::uint32_t> read();

    // How often read() has looked through /proc (for tests and the benchmark).
    std::uint64_t searches() const;

  private:
    bool relist_nodes();
    bool drain_events();

    const std::string video_class_;
    const std::string node_folder_;
    const std::uint32_t own_pid_;
    mutable std::mutex mutex_;
    int inotify_ = -1;
    std::vector<std::string> nodes_;  // as their links read
    std::vector<int> watches_;
    bool all_watched_ = false;
    std::uint64_t reads_ = 0;
    std::uint64_t searches_ = 0;
    std::vector<std::uint32_t> holders_;
};

}  // namespace vantrel
