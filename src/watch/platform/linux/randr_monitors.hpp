#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The names of the active RandR monitors of the X display named by DISPLAY,
// in the server's order (under Xvfb: "screen"). Nothing when no X display
// can be reached or it lacks RandR 1.5. Opens and closes its own connection.
std::optional<std::vector<std::string>> list_randr_monitors();

}  // namespace vantrel
