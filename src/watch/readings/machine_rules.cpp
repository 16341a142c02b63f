/*
 * Two Windows tests: whether a camera's device path belongs to a software device rather than a
 * bus, and whether the session is remote or controlled remotely.
 */
#include "watch/readings/machine_rules.hpp"

#include <array>

#include "watch/text/ascii_case.hpp"

namespace vantrel {
namespace {

constexpr std::array<std::string_view, 2> SOFTWARE_DEVICE_PREFIXES = {R"(\\?\swd#)",
                                                                      R"(\\?\root#)"};

}  // namespace

bool is_virtual_camera_path(std::string_view device_path) {
    // A video input with no device path counts as virtual.
    if (device_path.empty()) {
        return true;
    }
    for (std::string_view prefix : SOFTWARE_DEVICE_PREFIXES) {
        // Device paths are ASCII up to their instance part.
        if (starts_with_ascii_folded(device_path, prefix)) {
            return true;
        }
    }
    return false;
}

bool is_remote_session(const SessionReadings& readings) {
    if (readings.remote_session_metric || readings.remote_control_metric) {
        return true;
    }
    // The session mismatch is used only when both session ids are known; if either is missing,
    // this test says local.
    return readings.current_session && readings.glass_session &&
           *readings.current_session != *readings.glass_session;
}

}  // namespace vantrel
