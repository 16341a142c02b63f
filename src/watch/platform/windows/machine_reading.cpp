#include "watch/platform/windows/machine_readings.hpp"
#include "watch/readings.hpp"

namespace vantrel {

std::optional<MachineRecord> read_machine_record() {
    std::optional<std::vector<CameraInfo>> cameras = list_video_inputs();
    if (!cameras) {
        return std::nullopt;
    }
    return MachineRecord{.cameras = std::move(*cameras),
                         .microphones = {},
                         .remote_session = is_remote_session(read_session())};
}

}  // namespace vantrel
