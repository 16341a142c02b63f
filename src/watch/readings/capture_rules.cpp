/*
 * Merges the audio-recording pids and the camera pids into one CaptureReading with one entry per
 * pid. The map keeps the pids ascending, and pid 0 is skipped.
 */
#include "watch/readings/capture_rules.hpp"

#include <map>

#include "watch/text/ascii_case.hpp"

namespace vantrel {

bool is_virtual_audio_enumerator(std::string_view enumerator) {
    return equals_ascii_folded(enumerator, "ROOT") || equals_ascii_folded(enumerator, "SWD");
}

CaptureReading merge_capture_uses(const std::vector<std::uint32_t>& recording,
                                  const std::vector<std::uint32_t>& camera) {
    std::map<std::uint32_t, CaptureUse> by_pid;
    // by_pid[pid] makes a default entry on first use; a pid found in both lists ends up with both
    // flags set on the same entry.
    const auto entry = [&](std::uint32_t pid) -> CaptureUse& {
        CaptureUse& use = by_pid[pid];
        use.pid = pid;
        return use;
    };
    for (const std::uint32_t pid : recording) {
        if (pid != 0) {
            entry(pid).recording_audio = true;
        }
    }
    for (const std::uint32_t pid : camera) {
        if (pid != 0) {
            entry(pid).using_camera = true;
        }
    }
    CaptureReading reading;
    // Map order gives the users in ascending pid order.
    for (auto& [pid, use] : by_pid) {
        reading.users.push_back(use);
    }
    return reading;
}

}  // namespace vantrel
