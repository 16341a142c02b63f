/*
 * Lists display devices for collect_attached_displays by calling EnumDisplayDevicesW at each index
 * it asks for, and copies the state flags and device name into the record. The asserts fix the
 * struct size and make the memcpy of DeviceName exactly fill device_name.
 */
#include <windows.h>
#include <cstring>

#include "watch/readings.hpp"
#include "watch/readings/display_records.hpp"

namespace vantrel {

static_assert(sizeof(DISPLAY_DEVICEW) == 840);
static_assert(sizeof(DISPLAY_DEVICEW::DeviceName) == sizeof(DisplayDeviceRecord::device_name));

std::optional<std::vector<std::string>> list_attached_displays() {
    return collect_attached_displays([](std::uint32_t index, DisplayDeviceRecord& record) {
        // Cleared anew before every call, with only the size set.
        DISPLAY_DEVICEW device{};
        device.cb = sizeof(device);
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) {
            return false;
        }
        record.state_flags = device.StateFlags;
        std::memcpy(record.device_name, device.DeviceName, sizeof(record.device_name));
        return true;
    });
}

}  // namespace vantrel
