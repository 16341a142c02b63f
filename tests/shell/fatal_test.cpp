#include "shell/app/fatal.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "shell/app/thread_with_stack.hpp"

namespace vantrel::shell {
namespace {

TEST(FatalDeathTest, ReportNamesTheThreadAndTheMessageThenAborts) {
    EXPECT_EXIT(
        {
            set_thread_label("probe");
            fatal_error("something broke");
        },
        ::testing::KilledBySignal(SIGABRT), "fatal error on thread 'probe': something broke");
}

TEST(FatalDeathTest, AnUncaughtExceptionOnAnyThreadIsFatal) {
    EXPECT_EXIT(
        {
            install_fatal_handlers();
            std::thread thread([] {
                set_thread_label("thrower");
                throw std::runtime_error("out of cheese");
            });
            thread.join();
        },
        ::testing::KilledBySignal(SIGABRT),
        "fatal error on thread 'thrower': uncaught exception: out of cheese");
}

TEST(ThreadWithStack, RunsTheTaskOnANamedThreadAndWaitsForIt) {
    std::thread::id ran_on;
    bool finished = false;
    run_on_thread_with_stack("config-builder", CONFIG_THREAD_STACK_BYTES, [&] {
        ran_on = std::this_thread::get_id();
        finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ThreadWithStackDeathTest, TheTaskRunsUnderTheThreadsName) {
    EXPECT_EXIT(run_on_thread_with_stack("config-builder", CONFIG_THREAD_STACK_BYTES,
                                         [] { fatal_error("no configuration"); }),
                ::testing::KilledBySignal(SIGABRT),
                "fatal error on thread 'config-builder': no configuration");
}

TEST(ThreadWithStack, TheCreationErrorNamesTheStackSize) {
    EXPECT_EQ(thread_creation_error(CONFIG_THREAD_STACK_BYTES, "Resource temporarily unavailable"),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

}  // namespace
}  // namespace vantrel::shell
