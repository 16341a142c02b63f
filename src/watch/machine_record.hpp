#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/json.hpp"

namespace vantrel {

// One camera the system offers to programs (and so to the page).
struct CameraInfo {
    std::string name;  // the system's name for it, UTF-8
    // A software camera: a filter or driver that makes its pictures up, rather
    // than a device on a bus. A fact about the camera, not about the person.
    bool is_virtual = false;

    friend bool operator==(const CameraInfo&, const CameraInfo&) = default;
};

// What the watch knows about the machine besides its processes and displays.
struct MachineRecord {
    std::vector<CameraInfo> cameras;  // in the system's order
    std::vector<MicrophoneInfo> microphones;
    bool remote_session = false;
    std::uint64_t unattributed_recordings = 0;

    friend bool operator==(const MachineRecord&, const MachineRecord&) = default;
};

// {"name":…,"virtual":…}
Json to_json(const CameraInfo& camera);

// {"cameras":[…],"remote_session":…}
Json to_json(const MachineRecord& record);

// Whether two records describe the same machine: the same session kind and
// the same cameras, each (name, virtual) as often, in whatever order.
bool same_machine(const MachineRecord& a, const MachineRecord& b);

}  // namespace vantrel
