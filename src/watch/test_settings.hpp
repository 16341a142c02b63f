#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Whether this is a test build: the CMake option VANTREL_TEST_SETTINGS, ON in
// the dev and win64 presets, OFF in release. A public definition of
// vantrel_watch, so that every file that reads a setting knows it while it is
// compiled, and a shipped build holds not even the settings' names.
#if VANTREL_TEST_SETTINGS
inline constexpr bool TEST_SETTINGS = true;
#else
inline constexpr bool TEST_SETTINGS = false;
#endif

// Test builds only: the value of the environment variable `name`, through
// which a test stands in for the person or the machine; nothing when it is
// unset, and always nothing in a build without the option.
inline std::optional<std::string_view> test_setting(const char* name) {
    if constexpr (TEST_SETTINGS) {
        if (const char* value = std::getenv(name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

// Test builds only: the folder that stands in for / where the Linux readings
// look for cameras (its sys/class/video4linux and dev), from
// VANTREL_TEST_CAMERA_ROOT, an absolute path, so that a test can add a
// camera to a running program; nothing otherwise, and always nothing in a
// build without the option.
std::optional<std::string> test_camera_root();

}  // namespace vantrel
