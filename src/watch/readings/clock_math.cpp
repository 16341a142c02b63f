/*
 * Converts Windows FILETIME ticks and Unix seconds/nanoseconds into milliseconds since 1970,
 * truncating, with 0 for earlier times.
 */
#include "watch/readings/clock_math.hpp"

namespace vantrel {

std::uint64_t millis_from_filetime_ticks(std::uint64_t ticks) {
    if (ticks < FILETIME_TICKS_AT_UNIX_EPOCH) {
        return 0;
    }
    // Example: the epoch plus 19'999 ticks gives 1 ms.
    return (ticks - FILETIME_TICKS_AT_UNIX_EPOCH) / 10'000;
}

std::uint64_t millis_from_unix_time(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0 || nanoseconds < 0) {
        return 0;
    }
    // Example: 2 s and 1'500'000 ns give 2001 ms.
    return static_cast<std::uint64_t>(seconds) * 1000 +
           static_cast<std::uint64_t>(nanoseconds) / 1'000'000;
}

}  // namespace vantrel
