#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "monitor/commands.hpp"
#include "monitor/monitoring_loop.hpp"
#include "support/fake_machine.hpp"
#include "support/fake_shell.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;
using testing::FakeShell;
using testing::MiB;

// Page commands from two threads against a loop that scans without pause.
// Run under ThreadSanitizer, any access to the watch state outside its lock
// is reported.
TEST(Concurrency, CommandsAgainstARunningLoop) {
    FakeShell shell;
    FakeMachine fake;
    for (std::uint32_t pid = 1; pid <= 50; ++pid) {
        fake.processes.push_back({pid, "p.exe", pid * MiB});
    }
    fake.displays = {"a", "b"};
    fake.clock_step = 1;
    const Machine machine = fake.machine();

    std::thread loop(
        [&] { run_monitoring(shell.app(), machine, std::chrono::milliseconds(0), 300); });
    std::atomic<int> answered{0};
    auto caller = [&](std::vector<std::string_view> commands) {
        for (int round = 0; round < 100; ++round) {
            for (std::string_view command : commands) {
                auto reply = dispatch_command_on(machine, {command, Json::object(), shell.app()});
                if (reply && reply->ok) {
                    ++answered;
                }
            }
        }
    };
    std::thread pages(
        caller, std::vector<std::string_view>{"start_monitoring", "get_suspicious_processes"});
    std::thread counter(caller, std::vector<std::string_view>{"get_monitor_count"});
    loop.join();
    pages.join();
    counter.join();

    EXPECT_EQ(answered.load(), 300);
    auto state = shell.state().lock();
    EXPECT_LE(state->process_history.size(), 50u);
}

}  // namespace
}  // namespace vantrel
