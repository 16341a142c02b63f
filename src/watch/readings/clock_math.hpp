#pragma once

#include <cstdint>

namespace vantrel {

// Ticks of 100 ns between 1601-01-01 and 1970-01-01 (both UTC).
inline constexpr std::uint64_t FILETIME_TICKS_AT_UNIX_EPOCH = 116'444'736'000'000'000;

// A system time in 100 ns ticks since 1601 as whole milliseconds since 1970,
// truncated; 0 for a time before 1970.
std::uint64_t millis_from_filetime_ticks(std::uint64_t ticks);

// A time given as seconds and nanoseconds since 1970 (seconds negative before
// it, nanoseconds in [0, 1e9)) as whole milliseconds, truncated; 0 before 1970.
std::uint64_t millis_from_unix_time(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace vantrel
