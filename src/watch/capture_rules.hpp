#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>

#include "watch/capture_use.hpp"
#include "watch/engine_processes.hpp"

namespace vantrel {

// The interview page's own use of the microphone and the camera, as the
// window's engine told it at one scan.
struct PageCapture {
    bool records_audio = false;
    bool uses_camera = false;
    std::uint64_t audio_starts = 0;
    std::uint64_t camera_starts = 0;

    friend bool operator==(const PageCapture&, const PageCapture&) = default;
};

PageCapture page_capture_of(const EngineProcesses& engine);

// The processes of one scan that a capture reading points at, for each
// reason, and the recordings that no process can be named for.
struct CaptureOwners {
    std::unordered_set<std::uint32_t> recording_audio;
    std::unordered_set<std::uint32_t> using_camera;
    std::uint64_t unattributed_recordings = 0;
};

// Who of this scan's processes records sound or holds a camera.
//
// - `listed`: the pids of this scan's snapshot; a user that is not among them
//   has ended since the reading.
// - `own`: the window's own process, never an owner.
// - `engine`: the processes of the window's engine. Each is left out of a
//   reason while the page itself captures that device, or did at any moment
//   since the previous scan (`page_before`, nothing at a watch's first scan):
//   a stream of the page that ends just after the page stops, or one that
//   began and ended between two scans, is still the page's.
// - A recording whose pid is the program's own word and did not check out
//   names its claimed process when that one runs and is neither the own
//   process nor the engine's; otherwise it is counted as unattributed, as are
//   those the reading could name no process for.
//
// `page_before` becomes `page_now`.
CaptureOwners judge_capture(const CaptureReading& reading,
                            const std::unordered_set<std::uint32_t>& listed,
                            std::optional<std::uint32_t> own,
                            const std::unordered_set<std::uint32_t>& engine,
                            const PageCapture& page_now, std::optional<PageCapture>& page_before);

}  // namespace vantrel
