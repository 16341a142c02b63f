/*
 * Tests two conversions to milliseconds since the Unix epoch: from FILETIME ticks of 100 ns
 * counted from 1601, and from seconds plus nanoseconds. Both truncate fractions, and any time
 * before 1970 gives 0.
 */
#include "watch/readings/clock_math.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vantrel {
namespace {

// 10,000 ticks make one millisecond, so 19,999 ticks past the epoch give 1. The largest tick count
// converts without overflow.
TEST(MillisFromFiletimeTicks, CountsFromTheUnixEpochAndTruncates) {
    struct Case {
        std::uint64_t ticks;
        std::uint64_t millis;
    } cases[] = {
        {0, 0},                                        // 1601
        {FILETIME_TICKS_AT_UNIX_EPOCH - 1, 0},         // just before 1970
        {FILETIME_TICKS_AT_UNIX_EPOCH, 0},             // the epoch itself
        {FILETIME_TICKS_AT_UNIX_EPOCH + 9'999, 0},     // under one millisecond
        {FILETIME_TICKS_AT_UNIX_EPOCH + 10'000, 1},    // exactly one
        {FILETIME_TICKS_AT_UNIX_EPOCH + 19'999, 1},    // truncated, not rounded
        {133'000'000'000'000'000, 1'655'526'400'000},  // 2022-06-18 04:26:40 UTC
        {std::numeric_limits<std::uint64_t>::max(), 1'833'029'933'770'955},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(millis_from_filetime_ticks(c.ticks), c.millis) << "ticks " << c.ticks;
    }
}

// A negative second gives 0 even with nanoseconds that would reach past it. The smallest int64
// does not overflow.
TEST(MillisFromUnixTime, TruncatesAndGivesZeroBefore1970) {
    struct Case {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::uint64_t millis;
    } cases[] = {
        {0, 0, 0},
        {0, 999'999, 0},
        {0, 1'000'000, 1},
        {1'760'000'000, 123'999'999, 1'760'000'000'123},
        {-1, 999'999'999, 0},  // 1969-12-31 23:59:59.999
        {std::numeric_limits<std::int64_t>::min(), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(millis_from_unix_time(c.seconds, c.nanoseconds), c.millis)
            << c.seconds << " s " << c.nanoseconds << " ns";
    }
}

}  // namespace
}  // namespace vantrel
