#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// One process that records sound or holds a camera open, as one reading of
// the system saw it.
struct CaptureUse {
    std::uint32_t pid = 0;
    // Records from a microphone, or from what the speakers play.
    bool recording_audio = false;
    // Has a camera open.
    bool using_camera = false;
    // The pid comes from the system (the kernel, the audio engine, the sensor
    // monitor), not from the recording program's own word; or the program's
    // word was checked against the system.
    bool pid_checked = true;

    friend bool operator==(const CaptureUse&, const CaptureUse&) = default;
};

// What one reading of the capture devices found.
struct CaptureReading {
    // At most one entry per pid, in no particular order.
    std::vector<CaptureUse> users;
    // Recording streams whose claimed process could not be found.
    std::uint64_t unattributed_recordings = 0;

    friend bool operator==(const CaptureReading&, const CaptureReading&) = default;
};

// One microphone the system offers to programs (and so to the page).
struct MicrophoneInfo {
    std::string name;  // the system's name for it, UTF-8
    // Belongs to no hardware device: a virtual cable, a null or remapped
    // source. A fact about the device, not about the person.
    bool is_virtual = false;

    friend bool operator==(const MicrophoneInfo&, const MicrophoneInfo&) = default;
};

}  // namespace vantrel
