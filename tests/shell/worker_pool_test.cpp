#include "shell/bridge/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace vantrel::shell {
namespace {

TEST(WorkerPool, RunsEveryAcceptedTaskOffTheCallingThread) {
    std::atomic<int> runs{0};
    std::atomic<bool> on_caller{false};
    const auto caller = std::this_thread::get_id();
    {
        WorkerPool pool(3, 100, "test");
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(pool.submit([&] {
                on_caller = on_caller || std::this_thread::get_id() == caller;
                ++runs;
            }));
        }
    }
    EXPECT_EQ(runs.load(), 50);
    EXPECT_FALSE(on_caller.load());
}

TEST(WorkerPool, AQuickTaskIsNotStuckBehindASlowOne) {
    WorkerPool pool(2, 10, "test");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> quick_done;
    ASSERT_TRUE(pool.submit([released] { released.wait(); }));
    ASSERT_TRUE(pool.submit([&quick_done] { quick_done.set_value(); }));
    // Finishes while the first task still blocks its thread. Released before
    // the check, so that a failure does not hang the pool's destructor.
    const std::future_status quick = quick_done.get_future().wait_for(std::chrono::seconds(10));
    release.set_value();
    EXPECT_EQ(quick, std::future_status::ready);
}

TEST(WorkerPool, RefusesTasksBeyondItsQueue) {
    WorkerPool pool(1, 2, "test");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // A promise rather than std::latch: libstdc++ 12's atomic wait can miss a
    // wake-up on Windows, which hung this test under Wine.
    std::promise<void> started;
    std::future<void> running = started.get_future();
    ASSERT_TRUE(pool.submit([&started, released] {
        started.set_value();
        released.wait();
    }));
    running.wait();  // the one thread is busy, the queue is empty
    EXPECT_TRUE(pool.submit([] {}));
    EXPECT_TRUE(pool.submit([] {}));
    EXPECT_FALSE(pool.submit([] {}));
    release.set_value();
}

}  // namespace
}  // namespace vantrel::shell
