#include "watch/platform/windows/audio_watch.hpp"
#include "watch/platform/windows/machine_readings.hpp"
#include "watch/readings.hpp"

namespace vantrel {

std::optional<MachineRecord> read_machine_record() {
    std::optional<std::vector<CameraInfo>> cameras = list_video_inputs();
    if (!cameras) {
        return std::nullopt;
    }
    // From the audio thread, which the record waits for only briefly: the
    // microphones as it last listed them, nothing before it ever has.
    std::optional<std::vector<MicrophoneInfo>> microphones = list_microphones();
    if (!microphones) {
        return std::nullopt;
    }
    return MachineRecord{.cameras = std::move(*cameras),
                         .microphones = std::move(*microphones),
                         .remote_session = is_remote_session(read_session())};
}

}  // namespace vantrel
