#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "watch/json_fwd.hpp"
#include "watch/program_info.hpp"

namespace vantrel {

enum class SuspicionReason {
    frequent_spikes,
    new_heavy_process,
    rhythmic_pattern,
    // Owns a window that screen capture leaves out (display affinity set),
    // shown or not.
    hidden_from_capture,
    // Owns an always-on-top window that the mouse passes through, seen for
    // OVERLAY_MIN_SPAN_MS or more.
    overlay_window,
    // Records from a microphone, or from what the speakers play.
    recording_audio,
    // Has a camera open.
    using_camera,
};

// One finding of a scan about one process.
struct SuspiciousProcess {
    std::uint32_t pid = 0;
    std::string name;
    std::uint64_t memory_mb = 0;
    std::uint64_t spike_count = 0;
    SuspicionReason reason = SuspicionReason::frequent_spikes;
    std::uint64_t timestamp = 0;
    ProgramInfo program;

    friend bool operator==(const SuspiciousProcess&, const SuspiciousProcess&) = default;
};

std::string_view reason_text(SuspicionReason reason);

// {"pid":…,"name":…,"memory_mb":…,"spike_count":…,"reason":…,"timestamp":…,
//  "program":{…}}
Json to_json(const SuspiciousProcess& process);

}  // namespace vantrel
