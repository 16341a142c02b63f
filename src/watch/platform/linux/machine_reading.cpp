#include "watch/platform/linux/capture_reading.hpp"
#include "watch/platform/linux/video_cameras.hpp"
#include "watch/readings.hpp"

namespace vantrel {

// A remote desktop on Linux (VNC, RDP, X forwarding, a shared desktop portal)
// has no one system-wide sign that this reading could trust, so none is claimed.
std::optional<MachineRecord> read_machine_record() {
    LinuxCapture& capture = system_capture();
    std::optional<std::vector<CameraInfo>> cameras = list_video_cameras(capture.video_class());
    if (!cameras) {
        return std::nullopt;
    }
    return MachineRecord{.cameras = std::move(*cameras),
                         .microphones = system_capture().microphones(),
                         .remote_session = false};
}

}  // namespace vantrel
