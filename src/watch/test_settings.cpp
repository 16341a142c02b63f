/*
 * Reads the camera root test setting, keeping only a value that begins with '/'.
 */
#include "watch/test_settings.hpp"

namespace vantrel {

std::optional<std::string> test_camera_root() {
    const std::optional<std::string_view> root = test_setting("VANTREL_TEST_CAMERA_ROOT");
    if (!root || !root->starts_with('/')) {
        return std::nullopt;
    }
    return std::string(*root);
}

}  // namespace vantrel
