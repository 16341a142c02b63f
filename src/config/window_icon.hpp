#pragma once

#include "shell/app/app_config.hpp"

namespace vantrel::config {

// The main window's icon: 16 x 16 pixels, 32-bit RGBA, compiled in.
shell::WindowIcon window_icon();

}  // namespace vantrel::config
