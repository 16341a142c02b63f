#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/fake_machine.hpp"
#include "watch/json.hpp"
#include "watch/machine_record.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;

const CameraInfo USB{"Integrated Camera", false};
const CameraInfo OBS{"OBS Virtual Camera", true};
const CameraInfo SWAP{"Face Swap Cam", true};

const MicrophoneInfo BUILT_IN{"Built-in Audio Analog Stereo", false};
const MicrophoneInfo CABLE{"CABLE Output", true};

MachineRecord rec(std::vector<CameraInfo> cameras, bool remote_session,
                  std::vector<MicrophoneInfo> microphones = {}, std::uint64_t unattributed = 0) {
    return MachineRecord{.cameras = std::move(cameras),
                         .microphones = std::move(microphones),
                         .remote_session = remote_session,
                         .unattributed_recordings = unattributed};
}

TEST(MachineRecordForm, CompactKeysInOrderWithEscapedNames) {
    const MachineRecord record =
        rec({{"Cam \"A\"\\\n", false}, {"\xc3\xb1", true}}, true, {{"Mic \"1\"", false}, CABLE}, 2);
    EXPECT_EQ(to_compact_text(to_json(record)),
              R"({"cameras":[{"name":"Cam \"A\"\\\n","virtual":false},)"
              "{\"name\":\"\xc3\xb1\",\"virtual\":true}],"
              R"("microphones":[{"name":"Mic \"1\"","virtual":false},)"
              R"({"name":"CABLE Output","virtual":true}],)"
              R"("remote_session":true,"unattributed_recordings":2})");
    EXPECT_EQ(
        to_compact_text(to_json(MachineRecord{})),
        R"({"cameras":[],"microphones":[],"remote_session":false,"unattributed_recordings":0})");
    // Text from the system that is not UTF-8 cannot make the record fail.
    EXPECT_EQ(to_compact_text(to_json(CameraInfo{"a\xff", false})),
              "{\"name\":\"a\xef\xbf\xbd\",\"virtual\":false}");
}

struct SameCase {
    const char* what;
    MachineRecord a;
    MachineRecord b;
    bool same;
};

class SameMachine : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameMachine, ComparesDevicesAsMultisetsTheSessionAndTheCount) {
    EXPECT_EQ(same_machine(GetParam().a, GetParam().b), GetParam().same) << GetParam().what;
    EXPECT_EQ(same_machine(GetParam().b, GetParam().a), GetParam().same) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameMachine,
    ::testing::Values(SameCase{"equal", rec({USB, OBS}, false), rec({USB, OBS}, false), true},
                      SameCase{"reordered", rec({USB, OBS}, false), rec({OBS, USB}, false), true},
                      SameCase{"added", rec({USB}, false), rec({USB, OBS}, false), false},
                      SameCase{"removed", rec({USB, OBS}, false), rec({OBS}, false), false},
                      SameCase{"replaced", rec({USB, OBS}, false), rec({USB, SWAP}, false), false},
                      SameCase{"same name, now virtual", rec({USB}, false),
                               rec({{USB.name, true}}, false), false},
                      SameCase{"a second camera of the same name", rec({USB}, false),
                               rec({USB, USB}, false), false},
                      SameCase{"duplicates counted", rec({USB, USB, OBS}, false),
                               rec({USB, OBS, OBS}, false), false},
                      SameCase{"session turned remote", rec({USB}, false), rec({USB}, true), false},
                      SameCase{"no cameras", rec({}, true), rec({}, true), true},
                      SameCase{"microphones reordered", rec({USB}, false, {BUILT_IN, CABLE}),
                               rec({USB}, false, {CABLE, BUILT_IN}), true},
                      SameCase{"a virtual microphone added", rec({}, false, {BUILT_IN}),
                               rec({}, false, {BUILT_IN, CABLE}), false},
                      SameCase{"a microphone now virtual", rec({}, false, {BUILT_IN}),
                               rec({}, false, {{BUILT_IN.name, true}}), false},
                      SameCase{"a camera and a microphone of one name",
                               rec({{"Cam", false}}, false), rec({}, false, {{"Cam", false}}),
                               false},
                      SameCase{"an unattributed recording", rec({USB}, false, {CABLE}, 0),
                               rec({USB}, false, {CABLE}, 1), false}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

class MachineChangeTest : public ::testing::Test {
  protected:
    ScanResult scan() { return run_scan(state, fake.machine()); }

    // Scans, 2 s apart, up to and including the next one that reads the
    // machine, and returns what that reading found; no scan before it may
    // read or report.
    std::optional<MachineRecord> next_reading() {
        const std::uint64_t reads = fake.machine_reads;
        for (std::uint64_t scans = 1; scans <= testing::SCANS_PER_MACHINE_READING; ++scans) {
            ScanResult result = scan();
            if (fake.machine_reads != reads) {
                EXPECT_EQ(fake.machine_reads, reads + 1) << "one reading per scan";
                return result.machine_change;
            }
            EXPECT_FALSE(result.machine_change) << "a change without a reading";
        }
        ADD_FAILURE() << "no reading within " << testing::SCANS_PER_MACHINE_READING << " scans";
        return std::nullopt;
    }

    FakeMachine fake;
    WatchState state;
};

TEST_F(MachineChangeTest, ReadAtTheBaselineThenAtEveryFifthScan) {
    std::vector<std::uint64_t> reads;
    for (int i = 0; i < 11; ++i) {
        scan();
        reads.push_back(fake.machine_reads);
    }
    EXPECT_EQ(reads, (std::vector<std::uint64_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
}

// When the record is read, by the clock: scans at these times (monotonic
// milliseconds), and the times of those that read it.
struct CadenceCase {
    const char* what;
    std::vector<std::uint64_t> scans;
    std::vector<std::uint64_t> readings;
};

void PrintTo(const CadenceCase& c, std::ostream* out) {
    *out << c.what;
}

std::vector<std::uint64_t> every(std::uint64_t step, std::uint64_t until,
                                 std::uint64_t offset = 0) {
    std::vector<std::uint64_t> times;
    for (std::uint64_t time = offset; time <= until; time += step) {
        times.push_back(time);
    }
    return times;
}

std::vector<std::uint64_t> merged(std::vector<std::uint64_t> a,
                                  const std::vector<std::uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

class MachineReadCadence : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(MachineReadCadence, ReadAtTheBaselineThenOnceNineSecondsHavePassed) {
    FakeMachine fake;
    fake.monotonic_step = 0;
    WatchState state;
    std::vector<std::uint64_t> readings;
    for (const std::uint64_t time : GetParam().scans) {
        fake.monotonic = time;
        const std::uint64_t reads = fake.machine_reads;
        run_scan(state, fake.machine());
        if (fake.machine_reads != reads) {
            readings.push_back(time);
        }
    }
    EXPECT_EQ(readings, GetParam().readings);
}

INSTANTIATE_TEST_SUITE_P(
    Cadences, MachineReadCadence,
    ::testing::Values(
        CadenceCase{
            "the loop every 2 s: every fifth scan", every(2'000, 20'000), {0, 10'000, 20'000}},
        // The loop's wait is at least 2 s; a scan a little late changes nothing.
        // GetTickCount64 moves in steps of 10 to 16 ms.
        CadenceCase{"the loop on a clock of 16 ms steps: every fifth scan",
                    {0, 2'000, 3'984, 6'000, 7'984, 9'984, 12'000},
                    {0, 9'984}},
        CadenceCase{"the loop with a late scan",
                    {0, 2'000, 4'016, 6'016, 8'016, 10'016, 12'016},
                    {0, 10'016}},
        // A page that scans right after every scan of the loop.
        CadenceCase{"a page scan 50 ms after each of the loop's",
                    merged(every(2'000, 20'000), every(2'000, 20'050, 50)),
                    {0, 10'000, 20'000}},
        CadenceCase{"a page that scans every 300 ms", every(300, 20'000), {0, 9'000, 18'000}},
        CadenceCase{"after a minute asleep, at once", {0, 2'000, 62'000, 64'000}, {0, 62'000}}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

TEST_F(MachineChangeTest, BaselineSendsNothingThenOneChangePerDifferentRecord) {
    fake.record = rec({USB}, false);
    EXPECT_FALSE(scan().machine_change) << "the baseline";
    EXPECT_FALSE(next_reading()) << "nothing changed";

    fake.record = rec({USB, OBS}, false);
    std::optional<MachineRecord> added = next_reading();
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, *fake.record);
    EXPECT_FALSE(next_reading()) << "the same change is not sent twice";

    fake.record = rec({USB, OBS}, true);
    std::optional<MachineRecord> remote = next_reading();
    ASSERT_TRUE(remote);
    EXPECT_TRUE(remote->remote_session);

    fake.record = rec({OBS}, true);
    std::optional<MachineRecord> removed = next_reading();
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->cameras, (std::vector<CameraInfo>{OBS}));
}

TEST_F(MachineChangeTest, AReorderIsNoChangeAndTheRecordKeepsTheSystemsOrder) {
    fake.record = rec({USB, OBS}, false);
    scan();
    fake.record = rec({OBS, USB}, false);
    EXPECT_FALSE(next_reading());
    fake.record = rec({OBS, USB, SWAP}, false);
    std::optional<MachineRecord> added = next_reading();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->cameras, (std::vector<CameraInfo>{OBS, USB, SWAP}));
}

TEST_F(MachineChangeTest, AResetStartsANewComparisonReadAtOnce) {
    fake.record = rec({USB}, false);
    scan();
    reset(state);
    EXPECT_FALSE(state.last_machine);
    fake.record = rec({USB, OBS}, false);
    EXPECT_FALSE(scan().machine_change) << "the new watch's baseline";
    EXPECT_EQ(fake.machine_reads, 2u) << "read at the first scan of the new watch";
    fake.record = rec({USB}, false);
    EXPECT_TRUE(next_reading());
}

TEST_F(MachineChangeTest, ReadAlsoWhenTheSnapshotIsRefused) {
    fake.record = rec({USB}, false);
    scan();
    fake.refuse_snapshot = true;
    fake.record = rec({}, false);
    EXPECT_TRUE(next_reading());
}

TEST_F(MachineChangeTest, AnUnreadableMachineIsReadAgainAtTheNextScanAndKeepsTheLastRecord) {
    fake.record = std::nullopt;
    EXPECT_FALSE(scan().machine_change);
    EXPECT_FALSE(state.last_machine) << "no baseline from nothing";
    fake.record = rec({USB}, false);
    EXPECT_FALSE(scan().machine_change) << "the first readable scan is the baseline";
    EXPECT_EQ(fake.machine_reads, 2u);
    fake.record = std::nullopt;
    EXPECT_FALSE(next_reading());
    fake.record = rec({USB, OBS}, false);
    ScanResult added = scan();
    EXPECT_EQ(fake.machine_reads, 4u) << "read again at once";
    ASSERT_TRUE(added.machine_change) << "compared with the last record that was read";
    EXPECT_EQ(added.machine_change->cameras, (std::vector<CameraInfo>{USB, OBS}));
}

// The count is the watch's, not the machine reading's: the reading cannot
// tell which processes are the window's own.
TEST_F(MachineChangeTest, UnattributedRecordingsComeFromTheCaptureRuleAndAlert) {
    fake.record = rec({USB}, false, {CABLE}, 7);
    EXPECT_FALSE(scan().machine_change);
    EXPECT_EQ(state.last_machine->unattributed_recordings, 0u);
    fake.capture.unattributed_recordings = 1;
    fake.capture.users = {{.pid = FakeMachine::SELF_PID,
                           .recording_audio = true,
                           .using_camera = false,
                           .pid_checked = false}};
    std::optional<MachineRecord> counted = next_reading();
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, rec({USB}, false, {CABLE}, 2));
    EXPECT_FALSE(next_reading()) << "the same count again";
    fake.capture = {};
    std::optional<MachineRecord> gone = next_reading();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->unattributed_recordings, 0u);
}

}  // namespace
}  // namespace vantrel
