#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// Test builds only (CMake option VANTREL_TEST_SETTINGS, ON in the dev and
// win64 presets, OFF in release): the value of the environment variable
// `name`, through which a test stands in for the person or the machine;
// nothing when it is unset, and always nothing in a build without the option.
std::optional<std::string_view> test_setting(const char* name);

// Test builds only: the folder that stands in for / where the Linux readings
// look for cameras (its sys/class/video4linux and dev), from
// VANTREL_TEST_CAMERA_ROOT, an absolute path, so that a test can add a
// camera to a running program; nothing otherwise, and always nothing in a
// build without the option.
std::optional<std::string> test_camera_root();

}  // namespace vantrel
