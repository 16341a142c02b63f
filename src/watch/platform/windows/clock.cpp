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

}  // namespace vantrel
