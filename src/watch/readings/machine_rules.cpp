#include "watch/readings/machine_rules.hpp"

#include <array>

namespace vantrel {
namespace {

// Compared in ASCII lower case: device paths are ASCII up to their instance part.
bool starts_with_folded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

constexpr std::array<std::string_view, 2> SOFTWARE_DEVICE_PREFIXES = {R"(\\?\swd#)",
                                                                      R"(\\?\root#)"};

}  // namespace

bool is_virtual_camera_path(std::string_view device_path) {
    if (device_path.empty()) {
        return true;
    }
    for (std::string_view prefix : SOFTWARE_DEVICE_PREFIXES) {
        if (starts_with_folded(device_path, prefix)) {
            return true;
        }
    }
    return false;
}

bool is_remote_session(const SessionReadings& readings) {
    if (readings.remote_session_metric || readings.remote_control_metric) {
        return true;
    }
    return readings.current_session && readings.glass_session &&
           *readings.current_session != *readings.glass_session;
}

}  // namespace vantrel
