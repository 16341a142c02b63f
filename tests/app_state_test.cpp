/*
 * Tests AppState: a fresh state and one passed to reset both have no known displays, no history
 * and neither baseline flag, and lock keeps another thread out until the holder's lock object is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "watch/app_state.hpp"

namespace vantrel {
namespace {

TEST(AppStateTest, StartsFreshAndResetReturnsToFresh) {
    AppState app;
    {
        auto state = app.lock();
        EXPECT_TRUE(state->known_monitors.empty());
        EXPECT_TRUE(state->process_history.empty());
        EXPECT_FALSE(state->process_baseline_taken);
        EXPECT_FALSE(state->monitor_baseline_taken);

        // Sets every field checked above, so that reset has something to clear in each.
        state->known_monitors = {"\\\\.\\DISPLAY1"};
        state->process_history[{9, 1234}].spike_count = 4;
        state->process_baseline_taken = true;
        state->monitor_baseline_taken = true;
        reset(*state);
    }
    // A second lock reads the shared state again, showing that reset changed it and not a copy.
    auto state = app.lock();
    EXPECT_TRUE(state->known_monitors.empty());
    EXPECT_TRUE(state->process_history.empty());
    EXPECT_FALSE(state->process_baseline_taken);
    EXPECT_FALSE(state->monitor_baseline_taken);
}

TEST(AppStateTest, LockExcludesOtherThreadsUntilReleased) {
    AppState app;
    std::atomic<bool> entered{false};
    std::thread other;
    {
        auto state = app.lock();
        other = std::thread([&] {
            auto inner = app.lock();
            entered = true;
        });
        // The wait gives the other thread time to reach its lock call before entered is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered.load());
    }
    // Joined only after the scope above has released the lock; joining inside it would wait
    // forever on the blocked thread.
    other.join();
    EXPECT_TRUE(entered.load());
}

}  // namespace
}  // namespace vantrel
