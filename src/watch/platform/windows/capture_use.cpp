// Who records sound or holds a camera, on Windows: the audio engine's capture
// sessions and Media Foundation's sensor activity monitor, each where the
// system has it; the privacy settings' consent store for what either cannot
// tell (Wine has neither).
#include <mutex>
#include <optional>
#include <vector>

#include "watch/platform/windows/audio_watch.hpp"
#include "watch/platform/windows/camera_activity.hpp"
#include "watch/platform/windows/consent_store_watch.hpp"
#include "watch/platform/windows/path_processes.hpp"
#include "watch/readings.hpp"
#include "watch/readings/capture_users.hpp"

namespace vantrel {

CaptureReading read_capture_use() {
    // The monitoring thread and the page's command worker both scan; the
    // tables take, so one reading at a time. Never destroyed, like what it
    // guards: a scan may still run while the process exits.
    static std::mutex* const reading = new std::mutex();
    const std::lock_guard lock(*reading);
    const CaptureSessions::Recorders recorders = take_recorders();
    const CameraActivity::Users cameras = take_camera_users();
    std::vector<std::uint32_t> recording;
    std::vector<std::uint32_t> camera;
    if (recorders.available) {
        recording = recorders.pids;
    }
    if (cameras.available) {
        camera = cameras.pids;
    }
    if (!recorders.available || !cameras.available) {
        // Kept for the process's life, with its change notices.
        static ConsentStoreWatch* const store = new ConsentStoreWatch(system_consent_stores());
        static RunningPathProcesses* const recorders_by_path = new RunningPathProcesses();
        static RunningPathProcesses* const cameras_by_path = new RunningPathProcesses();
        const ConsentStoreWatch::InUse& in_use = store->in_use();
        // One listing for both, and only when one must match afresh.
        std::optional<std::vector<ProcessInfo>> listed;
        const auto list = [&] {
            if (!listed) {
                listed = snapshot_processes();
            }
            return *listed;
        };
        if (!recorders.available) {
            recording = recorders_by_path->running(in_use.microphone, store->reads(), list);
        }
        if (!cameras.available) {
            camera = cameras_by_path->running(in_use.webcam, store->reads(), list);
        }
    }
    // Every pid comes from the system: the audio engine's, the sensor
    // monitor's, or the listing's for a path the consent store names.
    std::vector<AudioRecorder> recording_streams;
    recording_streams.reserve(recording.size());
    for (const std::uint32_t pid : recording) {
        recording_streams.push_back({pid, true});
    }
    return capture_reading_of(recording_streams, camera);
}

}  // namespace vantrel
