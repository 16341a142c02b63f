#pragma once

#include <optional>
#include <string>
#include <vector>

#include "watch/machine_record.hpp"

namespace vantrel {

// The cameras under `root` (normally /sys/class/video4linux): one per video
// node "videoN" that has a name, in node-number order (video2 before video10).
//
// - A camera is virtual when its node has no parent device (a software-only
//   node, as v4l2loopback registers) or its driver is v4l2loopback.
// - A device gives one camera per name: further nodes of the same parent device
//   with the same name are skipped, so a UVC camera's metadata node, which
//   carries the capture node's name, is not a second camera.
// - A node without a readable, non-empty name is skipped.
//
// No cameras when `root` does not exist (no video driver loaded); nothing when
// it cannot be read.
std::optional<std::vector<CameraInfo>> list_video_cameras(const std::string& root);

// The node names ("videoN") of the cameras that list_video_cameras lists, in
// its order; none when they cannot be listed.
std::vector<std::string> list_camera_nodes(const std::string& root);

}  // namespace vantrel
