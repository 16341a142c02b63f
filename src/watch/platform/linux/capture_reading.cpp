#include "watch/platform/linux/capture_reading.hpp"

#include "watch/readings.hpp"
#include "watch/readings/capture_users.hpp"

namespace vantrel {

LinuxCapture::LinuxCapture(const CaptureSources& sources, std::uint32_t own_pid)
    : audio_(sources.sound_server), cameras_(sources.video_class, sources.node_folder, own_pid) {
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

LinuxCapture& system_capture() {
    // Never destroyed: the monitoring thread may read it while the process ends.
    static LinuxCapture* capture = new LinuxCapture(CaptureSources{}, own_pid());
    return *capture;
}

CaptureReading read_capture_use() {
    return system_capture().read();
}

}  // namespace vantrel
