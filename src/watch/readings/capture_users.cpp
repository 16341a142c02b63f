/*
 * EndedRecorders gathers the recorders of streams that have ended, with bounds on how many it
 * holds. take_into appends them to a recorder list and empties the holder. capture_reading_of then
 * folds that list, together with the camera holders, into one CaptureReading keyed by pid.
 */
#include "watch/readings/capture_users.hpp"

#include <algorithm>
#include <map>

#include "watch/text/ascii_case.hpp"

namespace vantrel {

bool is_virtual_audio_enumerator(std::string_view enumerator) {
    return equals_ascii_folded(enumerator, "ROOT") || equals_ascii_folded(enumerator, "SWD");
}

void EndedRecorders::add(const AudioRecorder& recorder) {
    if (!recorder.pid) {
        // The count stops at UNNAMED_LIMIT, so a 65th unnamed stream changes nothing.
        unnamed_ = std::min(unnamed_ + 1, UNNAMED_LIMIT);
        return;
    }
    if (auto known = checked_by_pid_.find(*recorder.pid); known != checked_by_pid_.end()) {
        // ANDing means one unchecked stream leaves the pid unchecked from then on.
        known->second = known->second && recorder.pid_checked;
    } else if (checked_by_pid_.size() < PIDS_LIMIT) {
        checked_by_pid_.emplace(*recorder.pid, recorder.pid_checked);
    }
}

void EndedRecorders::take_into(std::vector<AudioRecorder>& recorders) {
    for (const auto& [pid, checked] : checked_by_pid_) {
        recorders.push_back({pid, checked});
    }
    // Each unnamed stream comes back as a default recorder with no pid, which capture_reading_of
    // counts as unattributed.
    recorders.insert(recorders.end(), unnamed_, AudioRecorder{});
    clear();
}

void EndedRecorders::clear() {
    checked_by_pid_.clear();
    unnamed_ = 0;
}

CaptureReading capture_reading_of(const std::vector<AudioRecorder>& recorders,
                                  const std::vector<std::uint32_t>& camera_holders) {
    CaptureReading reading;
    std::map<std::uint32_t, CaptureUse> by_pid;
    const auto user_of = [&](std::uint32_t pid) -> CaptureUse& {
        // try_emplace leaves an existing entry untouched and sets the pid only on a new one.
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
        // A pid of 0 is dropped without being counted as unattributed.
        if (*recorder.pid == 0) {
            continue;
        }
        CaptureUse& user = user_of(*recorder.pid);
        // Every stream of a pid must be checked for the user to be checked.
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
