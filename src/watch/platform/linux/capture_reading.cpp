#include "watch/platform/linux/capture_reading.hpp"

#include "watch/readings.hpp"
#include "watch/readings/capture_users.hpp"
#include "watch/test_settings.hpp"

namespace vantrel {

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
