// The rules for processes that record sound or hold a camera, on scripted
// readings: scan after scan, what each one reports and what it cannot name.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/case_names.hpp"
#include "support/fake_machine.hpp"
#include "watch/scan.hpp"

namespace vantrel::capture_use_test {
namespace {

using testing::FakeMachine;
using testing::MiB;

constexpr auto RECORDING = SuspicionReason::recording_audio;
constexpr auto CAMERA = SuspicionReason::using_camera;
constexpr std::uint32_t SELF = FakeMachine::SELF_PID;
constexpr std::uint32_t ENGINE = 200;  // the engine's root, started by the program
constexpr std::uint64_t CLOCK = 1'760'000'000'000;

struct Running {
    std::uint32_t pid;
    std::optional<std::uint64_t> start;  // nothing: cannot be read at this scan
};

// The page's own capture as the engine tells it.
struct Page {
    bool audio = false;
    bool camera = false;
    std::uint64_t audio_starts = 0;
    std::uint64_t camera_starts = 0;
};

// What one scan sees, and what it must report.
struct Step {
    std::vector<Running> processes;  // in snapshot order, besides the own and the engine's
    std::vector<CaptureUse> users;
    std::vector<SuspiciousProcess> expected;
    Page page = {};
    std::uint64_t unattributed = 0;          // the reading's own count
    std::uint64_t unattributed_after = 0;    // the watch's count after the scan
    std::vector<std::uint32_t> hidden = {};  // windows hidden from capture
    bool refused = false;
    bool reset_first = false;  // a new watch begins before this scan
};

struct CaptureCase {
    const char* what;
    std::vector<Step> steps;  // the first is the baseline scan
};

void PrintTo(const CaptureCase& c, std::ostream* out) {
    *out << c.what;
}

CaptureUse records(std::uint32_t pid, bool checked = true) {
    return {.pid = pid, .recording_audio = true, .using_camera = false, .pid_checked = checked};
}

CaptureUse films(std::uint32_t pid) {
    return {.pid = pid, .recording_audio = false, .using_camera = true, .pid_checked = true};
}

CaptureUse both(std::uint32_t pid) {
    return {.pid = pid, .recording_audio = true, .using_camera = true, .pid_checked = true};
}

std::string name_of(std::uint32_t pid) {
    std::string name(1, 'p');
    name += std::to_string(pid) + ".exe";
    return name;
}

// Every listed process uses 5 MiB; the engine's and the own are never measured.
SuspiciousProcess found(std::uint32_t pid, SuspicionReason reason) {
    const std::uint64_t mib = pid == ENGINE ? 0 : 5;
    return {pid, name_of(pid), mib, 0, reason, CLOCK, {}};
}

// Each case with the working sets listed (both systems' main readings) and
// measured (their fallbacks).
class CaptureRules
    : public ::testing::TestWithParam<std::tuple<CaptureCase, testing::ListingMode>> {};

TEST_P(CaptureRules, ReportsEachUserOncePerWatchAfterTheWindowRecords) {
    const auto& [capture_case, listing] = GetParam();
    FakeMachine fake;
    fake.clock = CLOCK;
    fake.use(listing);
    fake.engine.roots = {{ENGINE, std::nullopt}};
    fake.lineage[SELF] = {1, 100};
    fake.lineage[ENGINE] = {SELF, 110};
    WatchState state;
    const std::vector<Step>& steps = capture_case.steps;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        if (step.reset_first) {
            reset(state);
        }
        fake.processes = {{ENGINE, name_of(ENGINE), 150 * MiB}};
        for (const Running& process : step.processes) {
            fake.processes.push_back({process.pid, name_of(process.pid), 5 * MiB});
            fake.lineage[process.pid] = {1, process.start};
        }
        fake.hidden = step.hidden;
        fake.refuse_snapshot = step.refused;
        fake.capture = {step.users, step.unattributed};
        fake.engine.page_records_audio = step.page.audio;
        fake.engine.page_uses_camera = step.page.camera;
        fake.engine.page_audio_starts = step.page.audio_starts;
        fake.engine.page_camera_starts = step.page.camera_starts;
        EXPECT_EQ(run_scan(state, fake.machine()).suspicious, step.expected) << "scan " << index;
        EXPECT_EQ(state.unattributed_recordings, step.unattributed_after) << "scan " << index;
    }
}

const std::vector<Running> TEN = {{10, 500}};

const std::vector<CaptureCase> CASES = {
    // Started before the watch, as assistants are: the scan after the
    // baseline reports it, and no later one.
    CaptureCase{"recording before the watch",
                {{TEN, {records(10)}, {}},
                 {TEN, {records(10)}, {found(10, RECORDING)}},
                 {TEN, {records(10)}, {}}}},
    CaptureCase{"a camera held, let go and held again, once",
                {{TEN, {}, {}},
                 {TEN, {films(10)}, {found(10, CAMERA)}},
                 {TEN, {}, {}},
                 {TEN, {films(10)}, {}}}},
    // 11 comes first in the snapshot, the reading lists 10 first.
    CaptureCase{"both reasons, each in snapshot order, recordings first",
                {{{}, {}, {}},
                 {{{11, 600}, {10, 500}},
                  {both(10), records(11)},
                  {found(11, RECORDING), found(10, RECORDING), found(10, CAMERA)}}}},
    CaptureCase{"after the window records",
                {{TEN, {}, {}},
                 {TEN,
                  {records(10)},
                  {found(10, SuspicionReason::hidden_from_capture), found(10, RECORDING)},
                  {},
                  0,
                  0,
                  {10}}}},
    CaptureCase{"a new watch reports it again after its baseline",
                {{TEN, {records(10)}, {}},
                 {TEN, {records(10)}, {found(10, RECORDING)}},
                 {TEN, {records(10)}, {}, {}, 0, 0, {}, false, true},
                 {TEN, {records(10)}, {found(10, RECORDING)}}}},
    CaptureCase{"a pid handed out again is a new process",
                {{TEN, {}, {}},
                 {TEN, {records(10)}, {found(10, RECORDING)}},
                 {{{10, 900}}, {records(10)}, {found(10, RECORDING)}},
                 {{{10, 900}}, {records(10)}, {}}}},
    // Reported before its start time could be read: the same process
    // once it is, and a new one when its pid comes back with another.
    CaptureCase{"a start time read after the report keeps the process, another is new",
                {{{}, {}, {}},
                 {{{10, std::nullopt}}, {films(10)}, {found(10, CAMERA)}},
                 {TEN, {films(10)}, {}},
                 {{{10, 900}}, {films(10)}, {found(10, CAMERA)}}}},
    // Its record ends with it: the pid's next process, whose start time
    // cannot be read, takes nothing from it.
    CaptureCase{"gone for a scan, its pid handed to one whose start cannot be read",
                {{TEN, {}, {}},
                 {TEN, {records(10)}, {found(10, RECORDING)}},
                 {{}, {}, {}},
                 {{{10, std::nullopt}}, {records(10)}, {found(10, RECORDING)}}}},
    CaptureCase{"a refused snapshot reports and marks nothing",
                {{TEN, {}, {}},
                 {TEN, {records(10)}, {}, {}, 0, 0, {}, true},
                 {TEN, {records(10)}, {found(10, RECORDING)}}}},
    CaptureCase{"the own process, never; its name claimed unchecked is unattributed",
                {{{}, {}, {}}, {{}, {both(SELF)}, {}}, {{}, {records(SELF, false)}, {}, {}, 0, 1}}},
    CaptureCase{"a user that has ended since the reading",
                {{{}, {}, {}}, {{}, {both(77)}, {}}, {{}, {records(78, false)}, {}, {}, 0, 1}}},
    CaptureCase{
        "the reading's own count carries over",
        {{{}, {}, {}, {}, 2, 2}, {TEN, {records(10, false)}, {found(10, RECORDING)}, {}, 3, 3}}},
    // The engine's recording while the page records, or did at the
    // previous scan, or started and stopped in between, is the page's.
    CaptureCase{"the engine while the page records",
                {{{}, {}, {}, {true, false, 1, 0}},
                 {{}, {records(ENGINE)}, {}, {true, false, 1, 0}},
                 {{}, {records(ENGINE)}, {}, {false, false, 1, 0}},
                 {{}, {records(ENGINE)}, {found(ENGINE, RECORDING)}, {false, false, 1, 0}}}},
    CaptureCase{"the page recorded between two scans",
                {{{}, {}, {}},
                 {{}, {records(ENGINE)}, {}, {false, false, 1, 0}},
                 {{}, {records(ENGINE)}, {}, {false, false, 2, 0}},
                 {{}, {records(ENGINE)}, {found(ENGINE, RECORDING)}, {false, false, 2, 0}}}},
    CaptureCase{"the engine's camera while the page records sound only",
                {{{}, {}, {}, {true, false, 1, 0}},
                 {{}, {both(ENGINE)}, {found(ENGINE, CAMERA)}, {true, false, 1, 0}}}},
    CaptureCase{"the engine's camera while the page films",
                {{{}, {}, {}, {false, true, 0, 1}},
                 {{}, {both(ENGINE)}, {found(ENGINE, RECORDING)}, {false, true, 0, 1}}}},
    // A claim that does not check out still names a running process
    // that is not the window's; claiming the engine's is unattributed,
    // whatever the page does.
    CaptureCase{"an unchecked claim of a running program",
                {{TEN, {}, {}}, {TEN, {records(10, false)}, {found(10, RECORDING)}}}},
    CaptureCase{"an unchecked claim of the engine's process",
                {{{}, {}, {}, {true, false, 1, 0}},
                 {{}, {records(ENGINE, false)}, {}, {true, false, 1, 0}, 0, 1},
                 {{}, {records(ENGINE, false)}, {}, {}, 0, 1}}}};

INSTANTIATE_TEST_SUITE_P(Scans, CaptureRules,
                         ::testing::Combine(::testing::ValuesIn(CASES),
                                            ::testing::Values(testing::LISTING_MODES[0],
                                                              testing::LISTING_MODES[1])),
                         [](const auto& param_info) {
                             return testing::case_name_of(std::get<0>(param_info.param).what) +
                                    "_" + std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace vantrel::capture_use_test
