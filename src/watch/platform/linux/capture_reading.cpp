#include "watch/platform/linux/capture_reading.hpp"

#include <algorithm>
#include <map>

#include "watch/readings.hpp"
#include "watch/test_settings.hpp"

namespace vantrel {

CaptureReading capture_reading_of(const std::vector<AudioRecorder>& recorders,
                                  const std::vector<std::uint32_t>& camera_holders) {
    CaptureReading reading;
    std::map<std::uint32_t, std::size_t> slot;  // pid to its user
    auto user_of = [&](std::uint32_t pid) -> CaptureUse& {
        auto [entry, created] = slot.try_emplace(pid, reading.users.size());
        if (created) {
            reading.users.push_back(
                {.pid = pid, .recording_audio = false, .using_camera = false, .pid_checked = true});
        }
        return reading.users[entry->second];
    };
    for (const AudioRecorder& recorder : recorders) {
        if (!recorder.pid) {
            ++reading.unattributed_recordings;
            continue;
        }
        CaptureUse& user = user_of(*recorder.pid);
        user.pid_checked = user.pid_checked && recorder.pid_checked;
        user.recording_audio = true;
    }
    for (std::uint32_t pid : camera_holders) {
        user_of(pid).using_camera = true;
    }
    return reading;
}

LinuxCapture::LinuxCapture(const CaptureSources& sources, std::uint32_t own_pid)
    : video_class_(sources.video_class),
      audio_(sources.sound_server),
      cameras_(sources.video_class, sources.node_folder, own_pid) {
    // A local server answers within milliseconds; without this wait the
    // first machine record would list no microphone, and the next reading
    // would alert for microphones that were there all along. No later call
    // waits.
    audio_.wait_settled(FIRST_ANSWER_WAIT);
}

CaptureReading LinuxCapture::read() {
    return capture_reading_of(audio_.take().recorders, cameras_.read());
}

std::vector<MicrophoneInfo> LinuxCapture::microphones() const {
    return audio_.current().microphones;
}

std::uint64_t LinuxCapture::unattributed_now() const {
    const std::vector<AudioRecorder> recorders = audio_.current().recorders;
    return static_cast<std::uint64_t>(std::count_if(recorders.begin(), recorders.end(),
                                                    [](const AudioRecorder& r) { return !r.pid; }));
}

CaptureSources system_capture_sources() {
    CaptureSources sources;
    if (const std::optional<std::string> root = test_camera_root()) {
        sources.video_class = *root + sources.video_class;
        sources.node_folder = *root + sources.node_folder;
    }
    return sources;
}

LinuxCapture& system_capture() {
    // Never destroyed: the monitoring thread may read it while the process ends.
    static LinuxCapture* capture = new LinuxCapture(system_capture_sources(), own_pid());
    return *capture;
}

CaptureReading read_capture_use() {
    return system_capture().read();
}

}  // namespace vantrel
