#include "watch/test_settings.hpp"

#include <cstdlib>

namespace vantrel {

namespace {

#if VANTREL_TEST_SETTINGS
constexpr bool TEST_SETTINGS = true;
#else
constexpr bool TEST_SETTINGS = false;
#endif

}  // namespace

std::optional<std::string_view> test_setting(const char* name) {
    if (!TEST_SETTINGS) {
        return std::nullopt;
    }
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

std::optional<std::string> test_camera_root() {
    const std::optional<std::string_view> root = test_setting("VANTREL_TEST_CAMERA_ROOT");
    if (!root || !root->starts_with('/')) {
        return std::nullopt;
    }
    return std::string(*root);
}

}  // namespace vantrel
