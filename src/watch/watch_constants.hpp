#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel {

// Readings kept per process.
inline constexpr std::size_t SAMPLE_WINDOW = 30;
// A reading more than this above the previous one is a spike (equal is not).
inline constexpr std::int64_t SPIKE_BYTES = 5 * 1024 * 1024;
// A process that is new to the watch and at least this heavy is reported.
inline constexpr std::uint64_t HEAVY_BYTES = 30 * 1024 * 1024;
// At this many spikes a process not yet reported is reported.
inline constexpr std::uint64_t FREQUENT_SPIKE_COUNT = 3;
// The rhythm test runs only at exactly this many spikes.
inline constexpr std::uint64_t RHYTHM_SPIKE_COUNT = 2;
// Memory changes whose coefficient of variation is below this are rhythmic.
inline constexpr double RHYTHM_CV_LIMIT = 0.4;
// A reported process is reported again once it has more than this many new spikes.
inline constexpr std::uint64_t REPORT_AGAIN_MARGIN = 7;
// A window smaller than this (physical pixels) is too small to read from.
inline constexpr std::uint32_t OVERLAY_MIN_WIDTH = 64;
inline constexpr std::uint32_t OVERLAY_MIN_HEIGHT = 32;
// The system's tooltip window class (TOOLTIPS_CLASSW): on top and often click-through.
inline constexpr std::string_view TOOLTIP_CLASS = "tooltips_class32";
// A window counts as an overlay once it has looked like one for this long
// (milliseconds), at every scan from its first sighting: at the loop's 2 s
// the second scan that sees it, as before, while a hover card shown between
// two scans close together is not one.
inline constexpr std::uint64_t OVERLAY_MIN_SPAN_MS = 1'500;
// The machine record is read at the first scan of a watch and then at the
// first scan once this many milliseconds have passed since the last reading:
// listing the cameras through DirectShow costs more than a tenth of the
// process reading (the readings benchmark under Wine). At the loop's 2 s that
// is every fifth scan (10 s); the second short of 10 leaves room for the
// clock's granularity and the wait's jitter, and page scans in between
// change nothing.
inline constexpr std::uint64_t MACHINE_READ_INTERVAL_MS = 9'000;
// A scan waits at most this long in all for the checks of who vouches for its
// reported programs (ProgramOrigin); a check still running then is answered
// at a later report.
inline constexpr std::chrono::milliseconds ORIGIN_WAIT_PER_SCAN{250};

}  // namespace vantrel
