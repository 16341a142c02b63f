#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "watch/text/utf16.hpp"

namespace vantrel {

// The part of one display device entry that the display list looks at.
struct DisplayDeviceRecord {
    static constexpr std::size_t NAME_UNITS = 32;
    std::uint32_t state_flags = 0;
    char16_t device_name[NAME_UNITS] = {};
};

inline constexpr std::uint32_t DISPLAY_ATTACHED_TO_DESKTOP = 0x1;

// Asks read_device(index, record) for the devices 0, 1, 2, ... with a cleared
// record each time, until it returns false; keeps the names of the devices
// attached to the desktop, decoded but otherwise unchanged.
template <typename ReadDevice>
std::vector<std::string> collect_attached_displays(ReadDevice&& read_device) {
    std::vector<std::string> names;
    for (std::uint32_t index = 0;; ++index) {
        DisplayDeviceRecord record;
        if (!read_device(index, record)) {
            return names;
        }
        if ((record.state_flags & DISPLAY_ATTACHED_TO_DESKTOP) != 0) {
            names.push_back(utf16_to_utf8(record.device_name, DisplayDeviceRecord::NAME_UNITS));
        }
    }
}

}  // namespace vantrel
