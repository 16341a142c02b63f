#include "watch/readings/capture_users.hpp"

#include <map>

#include "watch/text/ascii_case.hpp"

namespace vantrel {

bool is_virtual_audio_enumerator(std::string_view enumerator) {
    return equals_ascii_folded(enumerator, "ROOT") || equals_ascii_folded(enumerator, "SWD");
}

CaptureReading capture_reading_of(const std::vector<AudioRecorder>& recorders,
                                  const std::vector<std::uint32_t>& camera_holders) {
    CaptureReading reading;
    std::map<std::uint32_t, CaptureUse> by_pid;
    const auto user_of = [&](std::uint32_t pid) -> CaptureUse& {
        auto [entry, created] = by_pid.try_emplace(pid);
        if (created) {
            entry->second.pid = pid;
        }
        return entry->second;
    };
    for (const AudioRecorder& recorder : recorders) {
        if (!recorder.pid) {
            ++reading.unattributed_recordings;
            continue;
        }
        if (*recorder.pid == 0) {
            continue;
        }
        CaptureUse& user = user_of(*recorder.pid);
        user.pid_checked = user.pid_checked && recorder.pid_checked;
        user.recording_audio = true;
    }
    for (const std::uint32_t pid : camera_holders) {
        if (pid != 0) {
            user_of(pid).using_camera = true;
        }
    }
    reading.users.reserve(by_pid.size());
    for (const auto& [pid, user] : by_pid) {
        reading.users.push_back(user);
    }
    return reading;
}

}  // namespace vantrel
