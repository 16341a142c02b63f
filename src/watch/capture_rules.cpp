#include "watch/capture_rules.hpp"

namespace vantrel {
PageCapture page_capture_of(const EngineProcesses& engine) {
    return PageCapture{
        .records_audio = engine.page_records_audio,
        .uses_camera = engine.page_uses_camera,
        .audio_starts = engine.page_audio_starts,
        .camera_starts = engine.page_camera_starts,
    };
}

CaptureOwners judge_capture(const CaptureReading& reading,
                            const std::unordered_set<std::uint32_t>& listed,
                            std::optional<std::uint32_t> own,
                            const std::unordered_set<std::uint32_t>& engine,
                            const PageCapture& page_now, std::optional<PageCapture>& page_before) {
    // The page used a device at some moment since the previous scan: now,
    // then, or in between (a start counted since).
    const bool page_audio = page_now.records_audio ||
                            (page_before && (page_before->records_audio ||
                                             page_before->audio_starts != page_now.audio_starts));
    const bool page_camera =
        page_now.uses_camera ||
        (page_before &&
         (page_before->uses_camera || page_before->camera_starts != page_now.camera_starts));
    page_before = page_now;

    CaptureOwners owners;
    owners.unattributed_recordings = reading.unattributed_recordings;
    for (const CaptureUse& use : reading.users) {
        const bool running = listed.contains(use.pid);
        const bool is_own = own && *own == use.pid;
        const bool is_engine = !is_own && engine.contains(use.pid);
        if (use.recording_audio) {
            if (!use.pid_checked && (!running || is_own || is_engine)) {
                // A claim that names the window's own processes, or no running
                // one, without the system's word for it.
                ++owners.unattributed_recordings;
            } else if (running && !is_own && !(is_engine && page_audio)) {
                owners.recording_audio.insert(use.pid);
            }
        }
        // The holders of a camera come from the kernel: always checked.
        if (use.using_camera && running && !is_own && !(is_engine && page_camera)) {
            owners.using_camera.insert(use.pid);
        }
    }
    return owners;
}

}  // namespace vantrel
