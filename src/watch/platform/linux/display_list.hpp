#pragma once

#include <optional>
#include <string>
#include <vector>

#include "watch/platform/linux/randr_monitors.hpp"

namespace vantrel {

// The attached displays as the program lists them: the monitors of the X
// display through `randr`, the DRM connectors under `drm_root` when there is
// no X display at all, and nothing while the X display has not answered yet.
std::optional<std::vector<std::string>> list_displays_with(RandrConnection& randr,
                                                           const char* drm_root);

}  // namespace vantrel
