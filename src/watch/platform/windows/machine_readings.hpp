#pragma once

#include <optional>
#include <vector>

#include "watch/machine_record.hpp"
#include "watch/readings/machine_rules.hpp"

namespace vantrel {

// The video inputs that DirectShow lists (the cameras that programs, web views
// among them, are offered), in its order. Nothing when COM or the device
// enumerator cannot be had on the calling thread.
std::optional<std::vector<CameraInfo>> list_video_inputs();

// What the system says about this process's session.
SessionReadings read_session();

}  // namespace vantrel
