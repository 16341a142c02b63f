/*
 * Death tests for fatal_error, which writes "fatal error on thread '<label>': <message>" using the
 * label set on the calling thread and then aborts, and for run_on_thread_with_stack, which runs a
 * task on a separate labelled thread and blocks until it ends. After set_log_file, the same report
 * line also goes to that file, whose folders are created as needed. After install_fatal_handlers,
 * an exception escaping any thread's function becomes a fatal error naming that thread.
 */
#include "shell/app/fatal.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/app/thread_with_stack.hpp"
#include "watch/diagnostics.hpp"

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

// The file is read after EXPECT_EXIT returns, in the parent, so its contents were written by the
// aborted child. The exact match shows a single line ending in a newline.
TEST(FatalDeathTest, TheReportAlsoGoesToTheLogFile) {
    // In a folder not made yet: the report may be the run's first line.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantrel-fatal-" + std::to_string(getpid()));
    const std::filesystem::path log = folder / "state" / "vantrel.log";
    std::filesystem::remove_all(folder);
    EXPECT_EXIT(
        {
            set_log_file(log);
            set_thread_label("probe");
            fatal_error("written down");
        },
        ::testing::KilledBySignal(SIGABRT), "written down");
    std::ifstream file(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "fatal error on thread 'probe': written down\n");
    std::filesystem::remove_all(folder);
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

// CONFIG_THREAD_STACK_BYTES appears as 8MiB, so the message gives the stack size in mebibytes,
// followed by the system's reason after a colon.
TEST(ThreadWithStack, TheCreationErrorNamesTheStackSize) {
    EXPECT_EQ(thread_creation_error(CONFIG_THREAD_STACK_BYTES, "Resource temporarily unavailable"),
              "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

}  // namespace
}  // namespace vantrel::shell
