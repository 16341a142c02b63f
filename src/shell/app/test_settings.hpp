#pragma once

#include <optional>

namespace vantrel::shell {

// Test builds only (CMake option VANTREL_TEST_SETTINGS, ON in the dev and
// win64 presets, OFF in release): the answer a test gives in place of the
// person, from the environment variable VANTREL_TEST_PERMISSION_ANSWER
// ("allow" or "deny"); nothing otherwise, and always nothing in a build
// without the option.
std::optional<bool> test_permission_answer();

// Test builds only: whether the web engine should offer mock cameras and
// microphones instead of the machine's, from VANTREL_TEST_MOCK_CAPTURE=1;
// always false in a build without the option.
bool test_mock_capture_devices();

// Test builds only: how long the window holds back its readiness, in
// milliseconds, from VANTREL_TEST_READY_DELAY_MS (a whole number up to
// 60000), so that a test can end the page's web process before the window
// is ready; 0 otherwise, and always 0 in a build without the option.
int test_ready_delay_ms();

}  // namespace vantrel::shell
