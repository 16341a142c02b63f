#include <windows.h>

#include "watch/readings.hpp"
#include "watch/readings/clock_math.hpp"

namespace vantrel {

std::uint64_t now_millis() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return millis_from_filetime_ticks(ticks);
}

// Sleep and hibernation included; its resolution is the system timer's, 10 to
// 16 ms ("GetTickCount64 function", Microsoft Learn), far below the spans the
// watch measures with it.
std::uint64_t monotonic_millis() {
    return GetTickCount64();
}

}  // namespace vantrel
