#include <time.h>

#include "watch/readings.hpp"
#include "watch/readings/clock_math.hpp"

namespace vantrel {

std::uint64_t now_millis() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return 0;
    }
    return millis_from_unix_time(now.tv_sec, now.tv_nsec);
}

// CLOCK_BOOTTIME rather than CLOCK_MONOTONIC: it goes on while the machine
// sleeps, as GetTickCount64 does on Windows (clock_gettime(2)).
std::uint64_t monotonic_millis() {
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return 0;
    }
    return millis_from_unix_time(now.tv_sec, now.tv_nsec);
}

}  // namespace vantrel
