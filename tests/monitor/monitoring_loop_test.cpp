/*
 * These tests drive run_monitor_iteration and run_monitoring against a FakeShell and a
 * FakeMachine. An iteration scans, then sends suspicious-process, monitor-alert and machine-alert
 * events in that order, each only when it has something and always after the state lock is
 * released. Display changes also print console lines. SetUp takes the baseline with one display
 * and one process, so each test starts from a watch that has seen them both. run_monitoring
 * repeats iterations a given number of times, calling the wait before each scan.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/monitoring_loop.hpp"
#include "support/captured_stdout.hpp"
#include "support/fake_machine.hpp"
#include "support/fake_shell.hpp"
#include "watch/watch_constants.hpp"

namespace vantrel {
namespace {

using testing::CapturedStdout;
using testing::FakeMachine;
using testing::FakeShell;
using testing::MiB;

using Events = std::vector<std::pair<std::string, std::string>>;

// Display names as the system gives them. In the expected JSON, each backslash is escaped once
// more.
const std::string D1 = "\\\\.\\DISPLAY1";
const std::string D2 = "\\\\.\\DISPLAY2";

class MonitoringLoopTest : public ::testing::Test {
  protected:
    void iterate() { run_monitor_iteration(shell.app(), machine); }

    void SetUp() override {
        fake.displays = {D1};
        fake.processes = {{100, "explorer.exe", 80 * MiB}};
        iterate();  // baseline
    }

    FakeShell shell;
    FakeMachine fake;
    Machine machine = fake.machine();
};

TEST_F(MonitoringLoopTest, BaselineAndQuietScansSendNothing) {
    iterate();
    iterate();
    EXPECT_TRUE(shell.events().empty());
}

// With clock_step 7, the clock reads 1765000000000 for the finding, 1765000000007 for the display
// comparison and 1765000000014 for the payload's own timestamp.
TEST_F(MonitoringLoopTest, FindingsGoFirstThenTheDisplayLinesAndAlert) {
    fake.processes.push_back({200, "cheat.exe", 40 * MiB});
    fake.programs[200] = {"C:\\Tools\\cheat.exe", "Cheat", "Cheat Kit", "Cheats Inc.", "c.exe"};
    fake.displays = {D1, D2};
    fake.clock = 1765000000000;
    fake.clock_step = 7;
    CapturedStdout out;

    iterate();

    // Clock reads in order: the finding, the display comparison, the payload.
    EXPECT_EQ(
        shell.events(),
        (Events{
            {"suspicious-process",
             R"({"suspicious":[{"pid":200,"name":"cheat.exe","memory_mb":40,"spike_count":0,)"
             R"("reason":"new_heavy_process","timestamp":1765000000000,"program":)"
             R"({"path":"C:\\Tools\\cheat.exe","description":"Cheat","product":"Cheat Kit",)"
             R"("company":"Cheats Inc.","original_name":"c.exe"}}],"timestamp":1765000000014})"},
            {"monitor-alert",
             R"([{"monitor_name":"\\\\.\\DISPLAY2","action":"connected","total_monitors":2,)"
             R"("timestamp":1765000000007}])"}}));
    // The display line is printed when the change is found, and the emission line when the alert
    // goes out.
    EXPECT_EQ(out.text(),
              "MONITOR CONNECTED: \\\\.\\DISPLAY2\n"
              "Emitting monitor-alert: \"connected\"\n");
}

// The new process and the replaced display give two events, and the lock is free at both.
TEST_F(MonitoringLoopTest, EventsAreEmittedAfterTheStateLockIsReleased) {
    shell.probe_lock_on_emit();
    fake.processes.push_back({203, "late.exe", 40 * MiB});
    fake.displays = {D2};
    iterate();
    ASSERT_EQ(shell.events().size(), 2u);
    EXPECT_EQ(shell.state_free_at_emit(), (std::vector<bool>{true, true}));
}

// Replacing DISPLAY1 with DISPLAY2 gives one alert holding two entries, each with a total of 1.
// All the change lines print before any emission line.
TEST_F(MonitoringLoopTest, TwoDisplayChangesMakeTwoLinesAndOneAlert) {
    fake.displays = {D2};
    fake.clock = 5000;
    CapturedStdout out;

    iterate();

    EXPECT_EQ(
        shell.events(),
        (Events{
            {"monitor-alert",
             R"([{"monitor_name":"\\\\.\\DISPLAY2","action":"connected","total_monitors":1,"timestamp":5000},)"
             R"({"monitor_name":"\\\\.\\DISPLAY1","action":"disconnected","total_monitors":1,"timestamp":5000}])"}}));
    EXPECT_EQ(out.text(),
              "MONITOR CONNECTED: \\\\.\\DISPLAY2\n"
              "MONITOR DISCONNECTED: \\\\.\\DISPLAY1\n"
              "Emitting monitor-alert: \"connected\"\n"
              "Emitting monitor-alert: \"disconnected\"\n");
}

// The refused suspicious-process emission is still recorded, and monitor-alert is sent after it.
TEST_F(MonitoringLoopTest, AFailedEmissionDoesNotStopTheNextOne) {
    shell.refuse("suspicious-process");
    fake.processes.push_back({201, "late.exe", 64 * MiB});
    fake.displays = {};
    iterate();
    Events events = shell.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "monitor-alert");
    iterate();
    EXPECT_EQ(shell.events().size(), 2u) << "lost findings are not sent again";
}

TEST_F(MonitoringLoopTest, MachineAlertComesAfterTheOtherTwoWithItsTimestampLast) {
    // SetUp's baseline was the first reading scan, so these scans stop just before the next one.
    for (std::uint64_t scan = 1; scan < MACHINE_READ_EVERY; ++scan) {
        iterate();  // up to the scan that reads the machine again
    }
    fake.processes.push_back({204, "swap.exe", 40 * MiB});
    fake.displays = {D1, D2};
    fake.record =
        MachineRecord{{{"Integrated Camera", false}, {"OBS Virtual Camera", true}}, {}, false};
    fake.clock = 1765000000000;
    fake.clock_step = 1;
    shell.probe_lock_on_emit();

    iterate();

    const Events events = shell.events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].first, "suspicious-process");
    EXPECT_EQ(events[1].first, "monitor-alert");
    // Clock reads: the finding, the displays, the first payload, then this one.
    EXPECT_EQ(events[2],
              (std::pair<std::string, std::string>{
                  "machine-alert", R"({"cameras":[{"name":"Integrated Camera","virtual":false},)"
                                   R"({"name":"OBS Virtual Camera","virtual":true}],)"
                                   R"("remote_session":false,"timestamp":1765000000003})"}));
    EXPECT_EQ(shell.state_free_at_emit(), (std::vector<bool>{true, true, true}));

    for (std::uint64_t scan = 0; scan < MACHINE_READ_EVERY; ++scan) {
        iterate();
    }
    EXPECT_EQ(shell.events().size(), 3u) << "one event per change";
}

TEST_F(MonitoringLoopTest, MachineAlertAloneAndNotAfterANewBaseline) {
    fake.record = MachineRecord{{}, {}, true};
    // SetUp was scan 1, so the last of these scans is the next reading and finds remote_session
    // changed.
    for (std::uint64_t scan = 0; scan < MACHINE_READ_EVERY; ++scan) {
        iterate();
    }
    ASSERT_EQ(shell.events().size(), 1u);
    EXPECT_EQ(shell.events()[0].second, R"({"cameras":[],"remote_session":true,"timestamp":)" +
                                            std::to_string(fake.clock.load()) + "}");

    // The reset leaves last_machine empty, so the next iteration reads at once and takes its
    // record as the new baseline.
    reset(*shell.state().lock());
    fake.record = MachineRecord{{{"Cam", true}}, {}, false};
    iterate();  // the new watch's baseline
    EXPECT_EQ(shell.events().size(), 1u);
}

// run_monitoring also accepts a callable in place of a duration, and calls it before every scan.
TEST_F(MonitoringLoopTest, EveryIterationWaitsBeforeItScans) {
    std::vector<std::string> steps;
    Machine recording = machine;
    recording.snapshot_processes = [&] {
        steps.push_back("scan");
        return machine.snapshot_processes();
    };
    run_monitoring(
        shell.app(), recording, [&] { steps.push_back("wait"); }, 2);
    EXPECT_EQ(steps, (std::vector<std::string>{"wait", "scan", "wait", "scan"}));
}

// late.exe appears after SetUp's baseline, so the first scan reports it and the second does not.
TEST_F(MonitoringLoopTest, RunsTheGivenNumberOfIterations) {
    int scans = 0;
    Machine counting = machine;
    counting.snapshot_processes = [&] {
        ++scans;
        return machine.snapshot_processes();
    };
    fake.processes.push_back({202, "late.exe", 64 * MiB});
    run_monitoring(shell.app(), counting, std::chrono::milliseconds(1), 2);
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(shell.events().size(), 1u) << "the second scan has nothing new to send";
}

}  // namespace
}  // namespace vantrel
