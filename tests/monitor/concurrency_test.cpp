#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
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
    // Every process is in each baseline and never changes, so no answer and no
    // event may hold a finding, whichever order the threads meet in.
    std::atomic<int> unexpected{0};
    std::atomic<int> answered{0};
    auto caller = [&](std::vector<std::pair<std::string_view, std::string>> commands) {
        for (int round = 0; round < 100; ++round) {
            for (const auto& [command, expected] : commands) {
                auto reply = dispatch_command_on(machine, {command, Json::object(), shell.app()});
                if (reply && reply->ok) {
                    ++answered;
                    unexpected += to_compact_text(reply->value) == expected ? 0 : 1;
                }
            }
        }
    };
    std::thread pages(caller,
                      std::vector<std::pair<std::string_view, std::string>>{
                          {"start_monitoring", "null"}, {"get_suspicious_processes", "[]"}});
    std::thread counter(
        caller, std::vector<std::pair<std::string_view, std::string>>{{"get_monitor_count", "2"}});
    loop.join();
    pages.join();
    counter.join();

    EXPECT_EQ(answered.load(), 300);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_TRUE(shell.events().empty());
    // The last thing to touch the state was a scan (the loop's or the page's last
    // call), which measured every process.
    auto state = shell.state().lock();
    EXPECT_EQ(state->process_history.size(), 50u);
    EXPECT_TRUE(state->process_baseline_taken);
    EXPECT_EQ(state->known_monitors, fake.displays);
}

}  // namespace
}  // namespace vantrel
