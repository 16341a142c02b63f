/*
 * Tracks which processes hold the video device nodes open, and looks through /proc again only when
 * that answer may have changed: on the first read, when inotify reports an open or close on a
 * node, or periodically while some node could not be watched. read() drives everything under the
 * mutex. Every CAMERA_SEARCH_EVERY-th read relists the nodes through relist_nodes, which replaces
 * all watches; drain_events then empties the inotify queue. A search stores holders_, which later
 * reads return unchanged until the next search.
 */
#include "watch/platform/linux/camera_holders.hpp"

#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <unordered_set>

#include "watch/platform/linux/fd_links.hpp"
#include "watch/platform/linux/video_cameras.hpp"

namespace vantrel {
namespace {

// The path as a process's fd link reads it: absolute, links resolved.
std::string resolved(const std::string& path) {
    std::array<char, PATH_MAX> buffer;
    // When realpath fails, the path is kept as given, and it then matches only an fd link that
    // reads exactly so.
    return realpath(path.c_str(), buffer.data()) == nullptr ? path : std::string(buffer.data());
}

}  // namespace

CameraHolders::CameraHolders(std::string video_class, std::string node_folder,
                             std::uint32_t own_pid)
    : video_class_(std::move(video_class)),
      node_folder_(std::move(node_folder)),
      own_pid_(own_pid),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

CameraHolders::~CameraHolders() {
    if (inotify_ >= 0) {
        close(inotify_);
    }
}

// True when the nodes differ from those watched before; watches them anew.
bool CameraHolders::relist_nodes() {
    std::vector<std::string> nodes;
    for (const std::string& name : list_camera_nodes(video_class_)) {
        nodes.push_back(resolved(node_folder_ + "/" + name));
    }
    // reads_ > 1 forces a full rewatch on the first read even when the fresh list equals nodes_,
    // e.g. both empty. Otherwise all_watched_ would stay false and every periodic read would
    // search.
    if (nodes == nodes_ && reads_ > 1) {
        return false;
    }
    for (int watch : watches_) {
        inotify_rm_watch(inotify_, watch);
    }
    watches_.clear();
    all_watched_ = inotify_ >= 0;
    for (const std::string& node : nodes) {
        const int watch =
            inotify_ < 0 ? -1 : inotify_add_watch(inotify_, node.c_str(), IN_OPEN | IN_CLOSE);
        if (watch < 0) {
            all_watched_ = false;
        } else {
            watches_.push_back(watch);
        }
    }
    nodes_ = std::move(nodes);
    drain_events();  // events of the nodes watched before mean nothing now
    return true;
}

// Whether any watched node was opened or closed since the last call.
bool CameraHolders::drain_events() {
    if (inotify_ < 0) {
        return false;
    }
    bool any = false;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return any;  // EAGAIN: nothing more
    }
}

std::vector<std::uint32_t> CameraHolders::read() {
    std::lock_guard lock(mutex_);
    ++reads_;
    // With CAMERA_SEARCH_EVERY at 5, reads 1, 6, 11 and so on are periodic.
    const bool periodic = reads_ % CAMERA_SEARCH_EVERY == 1;
    bool search = reads_ == 1;
    if (periodic && relist_nodes()) {
        search = true;
    }
    if (drain_events()) {
        search = true;
    }
    // Nodes without a watch raise no events, so a change to them is only noticed by this periodic
    // search.
    if (periodic && !all_watched_) {
        search = true;
    }
    if (search) {
        ++searches_;
        holders_ =
            holders_of(std::unordered_set<std::string>(nodes_.begin(), nodes_.end()), own_pid_);
    }
    return holders_;
}

std::uint64_t CameraHolders::searches() const {
    std::lock_guard lock(mutex_);
    return searches_;
}

}  // namespace vantrel
