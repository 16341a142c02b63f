#pragma once

#include <string>
#include <vector>

namespace vantrel {

// The DRM connectors under `root` (normally /sys/class/drm) whose status is
// "connected" and that are "enabled", by their directory names
// (e.g. "card0-HDMI-A-1"), sorted so that two calls agree.
std::vector<std::string> list_enabled_drm_connectors(const char* root);

}  // namespace vantrel
