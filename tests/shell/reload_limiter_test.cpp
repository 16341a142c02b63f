/*
 * Checks how ReloadLimiter spaces the reloads of a lost page. delay_for_reload takes the moment a
 * reload is asked for and returns how long to wait. It allows one reload per 5000 ms, counted from
 * when the previous reload really happens, which is the asked moment plus its delay. A first ask,
 * or one made at least an interval after the last reload, waits 0.
 */
#include "shell/host/reload_limiter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel::shell {
namespace {

using std::chrono::milliseconds;

TEST(ReloadLimiter, AtMostOneReloadPerIntervalTheFirstAtOnce) {
    struct Step {
        int asked_at_ms;  // when a lost page asks for a reload
        int delay_ms;     // how long the host waits before it
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Trace of the last case: the reload asked at 0 runs at once; the one asked at 4000 waits 1000
    // and runs at 5000; the one asked at 6000 must wait until 10000, so 4000.
    const std::vector<Case> cases{
        {"the first reload comes at once", {{0, 0}}},
        {"a second loss soon after waits for the rest of the interval", {{0, 0}, {1200, 3800}}},
        {"exactly one interval later it comes at once", {{0, 0}, {5000, 0}}},
        {"a loss long after is a first one again", {{0, 0}, {60000, 0}, {61000, 4000}}},
        {"a crash at every load: one reload per interval",
         {{0, 0}, {10, 4990}, {5010, 4990}, {10010, 4990}}},
        {"the interval counts from the delayed reload, not from the ask",
         {{0, 0}, {4000, 1000}, {6000, 4000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReloadLimiter limiter;
        // The start lies an hour past the clock's zero, so every tested moment comes after that
        // zero.
        const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        for (const Step& step : c.steps) {
            EXPECT_EQ(limiter.delay_for_reload(start + milliseconds(step.asked_at_ms)),
                      milliseconds(step.delay_ms))
                << "asked at " << step.asked_at_ms << " ms";
        }
    }
}

TEST(ReloadLimiter, ADelayIsRoundedUpSoTheReloadNeverComesEarly) {
    ReloadLimiter limiter;
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    limiter.delay_for_reload(start);
    EXPECT_EQ(limiter.delay_for_reload(start + std::chrono::microseconds(1500)),
              milliseconds(4999));  // 4998.5 ms remain
}

}  // namespace
}  // namespace vantrel::shell
