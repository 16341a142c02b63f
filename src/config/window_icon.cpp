#include "config/window_icon.hpp"

#include "resources/window_icon.hpp"

namespace vantrel::config {

shell::WindowIcon window_icon() {
    return {static_cast<int>(WINDOW_ICON_SIZE), static_cast<int>(WINDOW_ICON_SIZE),
            window_icon_rgba()};
}

}  // namespace vantrel::config
