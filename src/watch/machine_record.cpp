/*
 * Serialises cameras, microphones and the machine record to JSON objects, and compares two records
 * as machines. Cameras and microphones share one set of templates for sorting, comparing and
 * serialising, so any device type with name and is_virtual fields works with them. same_machine
 * compares device lists as multisets rather than in their listed order.
 */
#include "watch/machine_record.hpp"

#include <algorithm>
#include <tuple>

namespace vantrel {
namespace {

// Cameras and microphones alike: by (name, virtual).
template <class Device>
std::vector<Device> sorted(std::vector<Device> devices) {
    std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        return std::tie(a.name, a.is_virtual) < std::tie(b.name, b.is_virtual);
    });
    return devices;
}

template <class Device>
bool same_devices(const std::vector<Device>& a, const std::vector<Device>& b) {
    // The size check spares two sorted copies when the counts differ. Equal sizes are then
    // compared element by element after sorting, so [A, B] and [B, A] match but [A, A] and [A, B]
    // do not.
    return a.size() == b.size() && sorted(a) == sorted(b);
}

template <class Device>
Json device_json(const Device& device) {
    Json object = Json::object();
    object["name"] = device.name;
    object["virtual"] = device.is_virtual;
    return object;
}

}  // namespace

Json to_json(const CameraInfo& camera) {
    return device_json(camera);
}

Json to_json(const MicrophoneInfo& microphone) {
    return device_json(microphone);
}

Json to_json(const MachineRecord& record) {
    Json object = Json::object();
    object["cameras"] = to_json_array(record.cameras);
    object["microphones"] = to_json_array(record.microphones);
    object["remote_session"] = record.remote_session;
    object["unattributed_recordings"] = record.unattributed_recordings;
    return object;
}

bool same_machine(const MachineRecord& a, const MachineRecord& b) {
    return a.remote_session == b.remote_session &&
           a.unattributed_recordings == b.unattributed_recordings &&
           same_devices(a.cameras, b.cameras) && same_devices(a.microphones, b.microphones);
}

}  // namespace vantrel
