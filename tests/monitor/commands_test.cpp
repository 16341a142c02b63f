/*
 * These tests drive dispatch_command_on with the page commands: get_machine, start_monitoring,
 * get_suspicious_processes and get_monitor_count. They check each reply, what each command reads
 * from the FakeMachine, and how each touches the watch state behind the shell's lock. A name that
 * is not an exact match gives no reply at all. A scan done on demand may carry an after_answer
 * callback that sends display and machine events once the reply has gone. The fixture pairs a
 * FakeShell, which owns the state and records events and lock probes, with a FakeMachine whose
 * fields shape each reading.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "monitor/commands.hpp"
#include "monitor/monitoring_loop.hpp"
#include "support/captured_stdout.hpp"
#include "support/fake_machine.hpp"
#include "support/fake_shell.hpp"

namespace vantrel {
namespace {

using testing::CapturedStdout;
using testing::FakeMachine;
using testing::FakeShell;
using testing::MiB;

class CommandsTest : public ::testing::Test {
  protected:
    // The call carries the shell's app, which the handlers use to reach the watch state and to
    // send events.
    std::optional<shell::CommandReply> call(std::string_view command,
                                            const Json& args = Json::object()) {
        return dispatch_command_on(machine, shell::CommandCall{command, args, shell.app()});
    }
    // The reply of a handled call, as compact text.
    std::string answer(std::string_view command, const Json& args = Json::object()) {
        // Flattening the reply to "ok <json>", "error <json>" or "<not handled>" lets each
        // expectation be one string.
        std::optional<shell::CommandReply> reply = call(command, args);
        if (!reply) {
            return "<not handled>";
        }
        return (reply->ok ? "ok " : "error ") + to_compact_text(reply->value);
    }

    FakeShell shell;
    FakeMachine fake;
    // fake is declared before machine, so it is built first and fake.machine() reads a constructed
    // object.
    Machine machine = fake.machine();
};

// The lock is held on this thread, so a get_machine that waited for it could not answer. Its reply
// adds microphones and unattributed_recordings to the record's fields, and the argument object is
// ignored.
TEST_F(CommandsTest, GetMachineAnswersTheRecordReadAfreshWithoutTheLock) {
    fake.record =
        MachineRecord{.cameras = {{"Integrated Camera", false}, {"OBS Virtual Camera", true}},
                      .microphones = {},
                      .remote_session = true};
    auto held = shell.state().lock();  // a scan under way: the answer does not wait for it
    EXPECT_EQ(
        answer("get_machine", Json{{"ignored", 1}}),
        R"(ok {"cameras":[{"name":"Integrated Camera","virtual":false},)"
        R"({"name":"OBS Virtual Camera","virtual":true}],"microphones":[],"remote_session":true,"unattributed_recordings":0})");
    fake.record = MachineRecord{};
    EXPECT_EQ(
        answer("get_machine"),
        R"(ok {"cameras":[],"microphones":[],"remote_session":false,"unattributed_recordings":0})");
    // Each of the two answers read the record afresh.
    EXPECT_EQ(fake.machine_reads, 2u);
    EXPECT_FALSE(held->last_machine) << "the watch's own comparison is not touched";
}

// The page's record and machine-alert count alike: as the watch judged the
// last capture reading, which also counts an unchecked claim of the window's
// own process; not as the machine reading counts.
TEST_F(CommandsTest, GetMachineCountsTheUnattributedRecordingsAsTheWatchJudgedThem) {
    // The fake's record says 7, yet the answer follows the watch. It is 0 before any scan and 2
    // after one, from the capture reading's 1 plus the unchecked self claim.
    const auto count = [this] { return call("get_machine")->value["unattributed_recordings"]; };
    fake.record = MachineRecord{
        .cameras = {}, .microphones = {}, .remote_session = false, .unattributed_recordings = 7};
    fake.capture.users = {{.pid = FakeMachine::SELF_PID,
                           .recording_audio = true,
                           .using_camera = false,
                           .pid_checked = false}};
    fake.capture.unattributed_recordings = 1;
    EXPECT_EQ(count(), 0) << "nothing judged yet";
    run_monitor_iteration(shell.app(), machine);
    {
        auto held = shell.state().lock();  // a scan under way: the last count, at once
        // Answered while this thread holds the lock, so the last judged count is kept outside it.
        EXPECT_EQ(count(), 2);
        ASSERT_TRUE(held->last_machine);
        EXPECT_EQ(held->last_machine->unattributed_recordings, 2u) << "as machine-alert counts";
    }
    answer("start_monitoring");
    EXPECT_EQ(count(), 0) << "a new watch has judged nothing yet";
}

// An unreadable record gives an error string instead of an empty record.
TEST_F(CommandsTest, GetMachineIsAnErrorWhileTheCamerasCannotBeListed) {
    fake.record = std::nullopt;
    EXPECT_EQ(answer("get_machine"), R"(error "the cameras cannot be listed right now")");
}

// After the reset, the first iteration is a new baseline. The SCANS_PER_MACHINE_READING iterations
// that follow reach the next reading, which finds the second camera gone, so exactly one
// machine-alert is sent.
TEST_F(CommandsTest, StartMonitoringBeginsANewMachineComparison) {
    fake.record =
        MachineRecord{.cameras = {{"Cam", false}}, .microphones = {}, .remote_session = false};
    run_monitor_iteration(shell.app(), machine);  // baseline
    answer("start_monitoring");
    EXPECT_FALSE(shell.state().lock()->last_machine);
    fake.record = MachineRecord{
        .cameras = {{"Cam", false}, {"Loop", true}}, .microphones = {}, .remote_session = false};
    run_monitor_iteration(shell.app(), machine);  // the new baseline: no event
    EXPECT_TRUE(shell.events().empty());
    fake.record =
        MachineRecord{.cameras = {{"Cam", false}}, .microphones = {}, .remote_session = false};
    for (std::uint64_t scan = 0; scan < testing::SCANS_PER_MACHINE_READING; ++scan) {
        run_monitor_iteration(shell.app(), machine);
    }
    ASSERT_EQ(shell.events().size(), 1u);
    EXPECT_EQ(shell.events()[0].first, "machine-alert");
}

TEST_F(CommandsTest, StartMonitoringResetsAndLogsEveryTime) {
    // One process and one display give the scan something to hold and the reset something to
    // clear.
    fake.processes = {{10, "a.exe", 50 * MiB}};
    fake.displays = {"\\\\.\\DISPLAY1"};
    run_monitor_iteration(shell.app(), machine);
    CapturedStdout out;

    EXPECT_EQ(fake.releases, 0) << "a scan keeps what the readings hold";
    EXPECT_EQ(answer("start_monitoring"), "ok null");
    EXPECT_EQ(answer("start_monitoring"), "ok null");

    // The line is printed on each call, even when the watch was already fresh.
    EXPECT_EQ(out.text(), "[Monitor] Baseline captured\n[Monitor] Baseline captured\n");
    EXPECT_EQ(fake.releases, 2) << "each new watch starts on readings that hold nothing";
    auto state = shell.state().lock();
    EXPECT_TRUE(state->process_history.empty());
    EXPECT_TRUE(state->known_monitors.empty());
    EXPECT_FALSE(state->process_baseline_taken);
    EXPECT_FALSE(state->monitor_baseline_taken);
}

// Right after the reset, the page's scan is the baseline, so heavy.exe enters it unreported. Only
// Late.exe, added later, is found by the loop.
TEST_F(CommandsTest, ScanRightAfterStartIsTheBaselineAndTheLoopGoesOnFromIt) {
    fake.processes = {{10, "heavy.exe", 500 * MiB}};
    answer("start_monitoring");
    EXPECT_EQ(answer("get_suspicious_processes"), "ok []");

    fake.processes.push_back({11, "Late.exe", 40 * MiB});
    fake.clock = 42;
    run_monitor_iteration(shell.app(), machine);
    ASSERT_EQ(shell.events().size(), 1u);
    // The program fields are empty because fake.programs has no entry for pid 11. The outer
    // timestamp is 42, the same as the finding's.
    EXPECT_EQ(
        shell.events()[0].second,
        R"({"suspicious":[{"pid":11,"name":"Late.exe","memory_mb":40,"spike_count":0,)"
        R"("reason":"new_heavy_process","timestamp":42,"program":{"path":"","description":"",)"
        R"("product":"","company":"","original_name":"","signer":"","signature":"","package":""}}],)"
        R"("timestamp":42})");
}

// The finding is taken into the watch by the page's scan. So the loop's next scan knows x.exe and
// sends nothing.
TEST_F(CommandsTest, ScanOnDemandReturnsFindingsWhichTheLoopDoesNotResend) {
    run_monitor_iteration(shell.app(), machine);  // baseline
    fake.processes = {{12, "x.exe", 31 * MiB}};
    fake.programs[12].path = "~/bin/x.exe";
    fake.clock = 9;
    EXPECT_EQ(
        answer("get_suspicious_processes"),
        R"(ok [{"pid":12,"name":"x.exe","memory_mb":31,"spike_count":0,"reason":"new_heavy_process","timestamp":9,)"
        R"("program":{"path":"~/bin/x.exe","description":"","product":"","company":"","original_name":"",)"
        R"("signer":"","signature":"","package":""}}])");
    run_monitor_iteration(shell.app(), machine);
    EXPECT_TRUE(shell.events().empty());
    EXPECT_FALSE(call("get_suspicious_processes")->after_answer) << "no change to send";
}

// The page's scan takes the changes into the watch, so it sends them itself,
// as the loop would, but only once its answer is on the way.
TEST_F(CommandsTest, ScanOnDemandSendsItsDisplayAndMachineChangesAfterItsAnswer) {
    fake.displays = {"\\\\.\\DISPLAY1"};
    fake.record =
        MachineRecord{.cameras = {{"Cam", false}}, .microphones = {}, .remote_session = false};
    run_monitor_iteration(shell.app(), machine);  // baseline
    // A second display and a second camera give after_answer one monitor-alert and one
    // machine-alert to send.
    fake.displays = {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2"};
    fake.record = MachineRecord{
        .cameras = {{"Cam", false}, {"Loop", true}}, .microphones = {}, .remote_session = false};
    fake.monotonic = 10'000;  // the machine record is due
    fake.processes = {{12, "x.exe", 31 * MiB}};
    fake.clock = 9;
    CapturedStdout out;
    std::optional<shell::CommandReply> reply = call("get_suspicious_processes");
    ASSERT_TRUE(reply && reply->ok);
    ASSERT_EQ(reply->value.size(), 1u);
    EXPECT_EQ(reply->value[0]["pid"], 12);
    EXPECT_TRUE(shell.events().empty()) << "nothing is sent before the answer";
    ASSERT_TRUE(reply->after_answer);

    // From here on, the shell records whether the state lock is free at each emission.
    shell.probe_lock_on_emit();
    reply->after_answer();
    EXPECT_EQ(shell.events(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"monitor-alert",
                   R"([{"monitor_name":"\\\\.\\DISPLAY2","action":"connected","total_monitors":2,)"
                   R"("timestamp":9}])"},
                  {"machine-alert", R"({"cameras":[{"name":"Cam","virtual":false},)"
                                    R"({"name":"Loop","virtual":true}],"microphones":[],)"
                                    R"("remote_session":false,"unattributed_recordings":0,)"
                                    R"("timestamp":9})"}}));
    EXPECT_EQ(shell.state_free_at_emit(), (std::vector<bool>{true, true}));
    // Only the display change prints lines; the machine-alert prints none.
    EXPECT_EQ(out.text(),
              "MONITOR CONNECTED: \\\\.\\DISPLAY2\n"
              "Emitting monitor-alert: \"connected\"\n");

    for (std::uint64_t scan = 0; scan <= testing::SCANS_PER_MACHINE_READING; ++scan) {
        run_monitor_iteration(shell.app(), machine);
    }
    EXPECT_EQ(shell.events().size(), 2u) << "the loop sends the same changes again";
}

// The scan reads the machine again, finds the same record and sees no display change, so there is
// nothing to send later.
TEST_F(CommandsTest, ScanOnDemandThatChangesNothingSendsNothing) {
    fake.displays = {"a"};
    run_monitor_iteration(shell.app(), machine);  // baseline
    fake.monotonic = 60'000;                      // the machine record is read again, the same
    std::optional<shell::CommandReply> reply = call("get_suspicious_processes");
    ASSERT_TRUE(reply && reply->ok);
    EXPECT_FALSE(reply->after_answer);
    EXPECT_EQ(fake.machine_reads, 2u);
}

// No scan or baseline is needed; the display list is counted at each call.
TEST_F(CommandsTest, MonitorCountIsABareNumberTakenAfresh) {
    EXPECT_EQ(answer("get_monitor_count"), "ok 0");
    fake.displays = {"a", "b"};
    EXPECT_EQ(answer("get_monitor_count"), "ok 2");
}

// The error text carries the reason the machine reports, and the count works again once the
// displays are known.
TEST_F(CommandsTest, MonitorCountIsAnErrorWhileTheDisplaysCannotBeKnown) {
    fake.displays = {"a"};
    fake.displays_unknown = true;
    EXPECT_EQ(answer("get_monitor_count"),
              "error \"the displays cannot be counted right now: the display server has not "
              "answered yet\"");
    fake.displays_unknown = false;
    EXPECT_EQ(answer("get_monitor_count"), "ok 1");
}

TEST_F(CommandsTest, MonitorCountAnswersWhileTheStateIsLocked) {
    fake.displays = {"a"};
    std::future<std::string> counted;
    std::future_status status{};
    {
        auto held = shell.state().lock();
        // The count runs on another thread because this thread holds the lock. The lambda captures
        // by reference, and the future is waited on before the lock is dropped.
        counted = std::async(std::launch::async, [&] { return answer("get_monitor_count"); });
        status = counted.wait_for(std::chrono::seconds(5));
    }
    // The lock is released here, so a count that waits for it ends and the test fails
    // instead of hanging.
    ASSERT_EQ(status, std::future_status::ready) << "the count waited for the state lock";
    EXPECT_EQ(counted.get(), "ok 1");
}

class NotACommand : public CommandsTest, public ::testing::WithParamInterface<std::string> {};

// Only exact byte matches are commands: case, spaces, a newline, an empty name and a trailing
// "\0x" all miss. The last value is built with length 18 (16 letters, the NUL and x), so a match
// that stopped at the NUL would be wrong.
TEST_P(NotACommand, IsNotHandled) {
    fake.processes = {{10, "a.exe", 50 * MiB}};
    run_monitor_iteration(shell.app(), machine);
    EXPECT_EQ(answer(GetParam()), "<not handled>");
    // The baseline taken before the call is still there, so the unhandled name did not act as
    // start_monitoring.
    EXPECT_TRUE(shell.state().lock()->process_baseline_taken) << "no reset happened";
}

INSTANTIATE_TEST_SUITE_P(Names, NotACommand,
                         ::testing::Values("Start_monitoring", "START_MONITORING",
                                           "start_monitoring ", " get_monitor_count",
                                           "get_suspicious_processes\n", "get_Monitor_count", "",
                                           std::string("start_monitoring\0x", 18)),
                         [](const auto& param_info) {
                             return "case" + std::to_string(param_info.index);
                         });

// Null, an object, an array and a string argument all give the same replies. No processes are set,
// so the scan finds nothing.
TEST_F(CommandsTest, ArgumentsChangeNothing) {
    fake.displays = {"a", "b", "c"};
    for (const Json& args : {Json(nullptr), Json::parse(R"({"state":null,"reset":false})"),
                             Json::parse(R"([1,2,3])"), Json("get_monitor_count")}) {
        EXPECT_EQ(answer("get_monitor_count", args), "ok 3");
        EXPECT_EQ(answer("start_monitoring", args), "ok null");
        EXPECT_EQ(answer("get_suspicious_processes", args), "ok []");
    }
}

// Without watch state, both state-bound commands reply with an error that names the command and
// mentions the state. get_monitor_count reads only the machine, so it still answers.
TEST(CommandsWithoutState, AnswerTheShellsErrorAndDoNothing) {
    FakeShell shell(/*with_state=*/false);
    FakeMachine fake;
    fake.displays = {"a"};
    Machine machine = fake.machine();
    for (std::string_view name : {"start_monitoring", "get_suspicious_processes"}) {
        std::optional<shell::CommandReply> reply =
            dispatch_command_on(machine, {name, Json::object(), shell.app()});
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        ASSERT_TRUE(reply->value.is_string());
        EXPECT_NE(reply->value.get<std::string>().find(std::string(name)), std::string::npos);
        EXPECT_NE(reply->value.get<std::string>().find("state"), std::string::npos);
    }
    std::optional<shell::CommandReply> count =
        dispatch_command_on(machine, {"get_monitor_count", Json::object(), shell.app()});
    ASSERT_TRUE(count && count->ok);
    EXPECT_EQ(count->value, 1);
}

}  // namespace
}  // namespace vantrel
