#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(MachineRecordForm, CompactKeysInOrderWithEscapedNames) {
    const MachineRecord record{{{"Cam \"A\"\\\n", false}, {"\xc3\xb1", true}}, true};
    EXPECT_EQ(to_compact_text(to_json(record)),
              R"({"cameras":[{"name":"Cam \"A\"\\\n","virtual":false},)"
              "{\"name\":\"\xc3\xb1\",\"virtual\":true}],\"remote_session\":true}");
    EXPECT_EQ(to_compact_text(to_json(MachineRecord{})),
              R"({"cameras":[],"remote_session":false})");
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

TEST_P(SameMachine, ComparesCamerasAsAMultisetAndTheSession) {
    EXPECT_EQ(same_machine(GetParam().a, GetParam().b), GetParam().same) << GetParam().what;
    EXPECT_EQ(same_machine(GetParam().b, GetParam().a), GetParam().same) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameMachine,
    ::testing::Values(
        SameCase{"equal", {{USB, OBS}, false}, {{USB, OBS}, false}, true},
        SameCase{"reordered", {{USB, OBS}, false}, {{OBS, USB}, false}, true},
        SameCase{"added", {{USB}, false}, {{USB, OBS}, false}, false},
        SameCase{"removed", {{USB, OBS}, false}, {{OBS}, false}, false},
        SameCase{"replaced", {{USB, OBS}, false}, {{USB, SWAP}, false}, false},
        SameCase{"same name, now virtual", {{USB}, false}, {{{USB.name, true}}, false}, false},
        SameCase{"a second camera of the same name", {{USB}, false}, {{USB, USB}, false}, false},
        SameCase{"duplicates counted", {{USB, USB, OBS}, false}, {{USB, OBS, OBS}, false}, false},
        SameCase{"session turned remote", {{USB}, false}, {{USB}, true}, false},
        SameCase{"no cameras", {{}, true}, {{}, true}, true}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

class MachineChangeTest : public ::testing::Test {
  protected:
    ScanResult scan() { return run_scan(state, fake.machine()); }

    FakeMachine fake;
    WatchState state;
};

TEST_F(MachineChangeTest, BaselineSendsNothingThenOneChangePerDifferentRecord) {
    fake.record = MachineRecord{{USB}, false};
    EXPECT_FALSE(scan().machine_change) << "the baseline";
    EXPECT_FALSE(scan().machine_change) << "nothing changed";

    fake.record = MachineRecord{{USB, OBS}, false};
    ScanResult added = scan();
    ASSERT_TRUE(added.machine_change);
    EXPECT_EQ(*added.machine_change, *fake.record);
    EXPECT_FALSE(scan().machine_change) << "the same change is not sent twice";

    fake.record = MachineRecord{{USB, OBS}, true};
    ScanResult remote = scan();
    ASSERT_TRUE(remote.machine_change);
    EXPECT_TRUE(remote.machine_change->remote_session);

    fake.record = MachineRecord{{OBS}, true};
    ScanResult removed = scan();
    ASSERT_TRUE(removed.machine_change);
    EXPECT_EQ(removed.machine_change->cameras, (std::vector<CameraInfo>{OBS}));
}

TEST_F(MachineChangeTest, AReorderIsNoChangeAndTheRecordKeepsTheSystemsOrder) {
    fake.record = MachineRecord{{USB, OBS}, false};
    scan();
    fake.record = MachineRecord{{OBS, USB}, false};
    EXPECT_FALSE(scan().machine_change);
    fake.record = MachineRecord{{OBS, USB, SWAP}, false};
    ScanResult added = scan();
    ASSERT_TRUE(added.machine_change);
    EXPECT_EQ(added.machine_change->cameras, (std::vector<CameraInfo>{OBS, USB, SWAP}));
}

TEST_F(MachineChangeTest, AResetStartsANewComparison) {
    fake.record = MachineRecord{{USB}, false};
    scan();
    reset(state);
    EXPECT_FALSE(state.last_machine);
    fake.record = MachineRecord{{USB, OBS}, false};
    EXPECT_FALSE(scan().machine_change) << "the new watch's baseline";
    fake.record = MachineRecord{{USB}, false};
    EXPECT_TRUE(scan().machine_change);
}

TEST_F(MachineChangeTest, ReadOncePerScanAlsoWhenTheSnapshotIsRefused) {
    fake.record = MachineRecord{{USB}, false};
    scan();
    EXPECT_EQ(fake.machine_reads, 1u);
    fake.refuse_snapshot = true;
    fake.record = MachineRecord{{}, false};
    EXPECT_TRUE(scan().machine_change);
    EXPECT_EQ(fake.machine_reads, 2u);
}

TEST_F(MachineChangeTest, AnUnreadableMachineKeepsTheLastRecord) {
    fake.record = std::nullopt;
    EXPECT_FALSE(scan().machine_change);
    EXPECT_FALSE(state.last_machine) << "no baseline from nothing";
    fake.record = MachineRecord{{USB}, false};
    EXPECT_FALSE(scan().machine_change) << "the first readable scan is the baseline";
    fake.record = std::nullopt;
    EXPECT_FALSE(scan().machine_change);
    fake.record = MachineRecord{{USB, OBS}, false};
    ScanResult added = scan();
    ASSERT_TRUE(added.machine_change) << "compared with the last record that was read";
    EXPECT_EQ(added.machine_change->cameras, (std::vector<CameraInfo>{USB, OBS}));
}

}  // namespace
}  // namespace vantrel
