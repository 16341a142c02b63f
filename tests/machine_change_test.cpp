/*
 * These tests check how a MachineRecord turns into compact JSON, how same_machine compares two
 * records, and how run_scan reads the machine through a FakeMachine. The first readable record
 * becomes the baseline held in WatchState::last_machine, and later readings happen on a fixed scan
 * schedule. A scan's machine_change is set only when a reading differs from the last readable
 * record. reset clears that baseline, so the next scan reads at once and starts a new comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_machine.hpp"
#include "watch/json.hpp"
#include "watch/machine_record.hpp"
#include "watch/scan.hpp"
#include "watch/watch_constants.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;

// SWAP is virtual like OBS but has a different name, so swapping one for the other counts as a
// change.
const CameraInfo USB{"Integrated Camera", false};
const CameraInfo OBS{"OBS Virtual Camera", true};
const CameraInfo SWAP{"Face Swap Cam", true};

TEST(MachineRecordForm, CompactKeysInOrderWithEscapedNames) {
    // The empty second member does not appear in the text. Only cameras and then remote_session
    // are written, in that order.
    const MachineRecord record{{{"Cam \"A\"\\\n", false}, {"\xc3\xb1", true}}, {}, true};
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

// Both argument orders are checked, so same_machine must be symmetric.
TEST_P(SameMachine, ComparesCamerasAsAMultisetAndTheSession) {
    EXPECT_EQ(same_machine(GetParam().a, GetParam().b), GetParam().same) << GetParam().what;
    EXPECT_EQ(same_machine(GetParam().b, GetParam().a), GetParam().same) << GetParam().what;
}

// The duplicates case has the same set of cameras but different counts, and must differ. The
// lambda names cases by index because gtest parameter names allow only letters, digits and
// underscores, and the labels contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameMachine,
    ::testing::Values(
        SameCase{"equal", {{USB, OBS}, {}, false}, {{USB, OBS}, {}, false}, true},
        SameCase{"reordered", {{USB, OBS}, {}, false}, {{OBS, USB}, {}, false}, true},
        SameCase{"added", {{USB}, {}, false}, {{USB, OBS}, {}, false}, false},
        SameCase{"removed", {{USB, OBS}, {}, false}, {{OBS}, {}, false}, false},
        SameCase{"replaced", {{USB, OBS}, {}, false}, {{USB, SWAP}, {}, false}, false},
        SameCase{
            "same name, now virtual", {{USB}, {}, false}, {{{USB.name, true}}, {}, false}, false},
        SameCase{
            "a second camera of the same name", {{USB}, {}, false}, {{USB, USB}, {}, false}, false},
        SameCase{"duplicates counted",
                 {{USB, USB, OBS}, {}, false},
                 {{USB, OBS, OBS}, {}, false},
                 false},
        SameCase{"session turned remote", {{USB}, {}, false}, {{USB}, {}, true}, false},
        SameCase{"no cameras", {{}, {}, true}, {{}, {}, true}, true}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

class MachineChangeTest : public ::testing::Test {
  protected:
    // Every scan in a test shares the one WatchState and FakeMachine, so the baseline and the read
    // schedule carry from call to call.
    ScanResult scan() { return run_scan(state, fake.machine()); }

    // Scans up to and including the next one that reads the machine, and
    // returns what that reading found; no scan before it may read or report.
    std::optional<MachineRecord> next_reading() {
        // A reading is detected only by machine_reads moving, which is the fake's count of record
        // requests.
        const std::uint64_t reads = fake.machine_reads;
        for (std::uint64_t scans = 1; scans <= MACHINE_READ_EVERY; ++scans) {
            ScanResult result = scan();
            if (fake.machine_reads != reads) {
                EXPECT_EQ(fake.machine_reads, reads + 1) << "one reading per scan";
                return result.machine_change;
            }
            EXPECT_FALSE(result.machine_change) << "a change without a reading";
        }
        ADD_FAILURE() << "no reading within " << MACHINE_READ_EVERY << " scans";
        return std::nullopt;
    }

    FakeMachine fake;
    WatchState state;
};

// Reads are 1 through scans 1 to 5, 2 at scan 6 and 3 at scan 11. The first scan reads, and later
// readings are five scans apart.
TEST_F(MachineChangeTest, ReadAtTheBaselineThenAtEveryFifthScan) {
    std::vector<std::uint64_t> reads;
    for (int i = 0; i < 11; ++i) {
        scan();
        reads.push_back(fake.machine_reads);
    }
    EXPECT_EQ(reads, (std::vector<std::uint64_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
}

// Each differing reading reports the whole new record, not a difference. A reading that matches
// the record already reported reports nothing.
TEST_F(MachineChangeTest, BaselineSendsNothingThenOneChangePerDifferentRecord) {
    fake.record = MachineRecord{{USB}, {}, false};
    EXPECT_FALSE(scan().machine_change) << "the baseline";
    EXPECT_FALSE(next_reading()) << "nothing changed";

    fake.record = MachineRecord{{USB, OBS}, {}, false};
    std::optional<MachineRecord> added = next_reading();
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, *fake.record);
    EXPECT_FALSE(next_reading()) << "the same change is not sent twice";

    fake.record = MachineRecord{{USB, OBS}, {}, true};
    std::optional<MachineRecord> remote = next_reading();
    ASSERT_TRUE(remote);
    EXPECT_TRUE(remote->remote_session);

    fake.record = MachineRecord{{OBS}, {}, true};
    std::optional<MachineRecord> removed = next_reading();
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->cameras, (std::vector<CameraInfo>{OBS}));
}

// The reported cameras follow the fake's order (OBS, USB, SWAP), not a sorted one, although order
// alone is no change.
TEST_F(MachineChangeTest, AReorderIsNoChangeAndTheRecordKeepsTheSystemsOrder) {
    fake.record = MachineRecord{{USB, OBS}, {}, false};
    scan();
    fake.record = MachineRecord{{OBS, USB}, {}, false};
    EXPECT_FALSE(next_reading());
    fake.record = MachineRecord{{OBS, USB, SWAP}, {}, false};
    std::optional<MachineRecord> added = next_reading();
    ASSERT_TRUE(added);
    EXPECT_EQ(added->cameras, (std::vector<CameraInfo>{OBS, USB, SWAP}));
}

// Reads reach 2 at the second scan overall, instead of waiting out the interval after the first
// read.
TEST_F(MachineChangeTest, AResetStartsANewComparisonReadAtOnce) {
    fake.record = MachineRecord{{USB}, {}, false};
    scan();
    reset(state);
    EXPECT_FALSE(state.last_machine);
    fake.record = MachineRecord{{USB, OBS}, {}, false};
    EXPECT_FALSE(scan().machine_change) << "the new watch's baseline";
    EXPECT_EQ(fake.machine_reads, 2u) << "read at the first scan of the new watch";
    fake.record = MachineRecord{{USB}, {}, false};
    EXPECT_TRUE(next_reading());
}

// Even with fake.refuse_snapshot set, the scheduled machine reading still happens and reports its
// change.
TEST_F(MachineChangeTest, ReadAlsoWhenTheSnapshotIsRefused) {
    fake.record = MachineRecord{{USB}, {}, false};
    scan();
    fake.refuse_snapshot = true;
    fake.record = MachineRecord{{}, {}, false};
    EXPECT_TRUE(next_reading());
}

// Trace: read 1 finds nothing, so no baseline. Read 2 comes at the very next scan and becomes the
// baseline. Read 3 finds nothing at the scheduled scan and reports nothing. Read 4 comes at the
// following scan and is compared with read 2's record, so {USB, OBS} is a change.
TEST_F(MachineChangeTest, AnUnreadableMachineIsReadAgainAtTheNextScanAndKeepsTheLastRecord) {
    fake.record = std::nullopt;
    EXPECT_FALSE(scan().machine_change);
    EXPECT_FALSE(state.last_machine) << "no baseline from nothing";
    fake.record = MachineRecord{{USB}, {}, false};
    EXPECT_FALSE(scan().machine_change) << "the first readable scan is the baseline";
    EXPECT_EQ(fake.machine_reads, 2u);
    fake.record = std::nullopt;
    EXPECT_FALSE(next_reading());
    fake.record = MachineRecord{{USB, OBS}, {}, false};
    ScanResult added = scan();
    EXPECT_EQ(fake.machine_reads, 4u) << "read again at once";
    ASSERT_TRUE(added.machine_change) << "compared with the last record that was read";
    EXPECT_EQ(added.machine_change->cameras, (std::vector<CameraInfo>{USB, OBS}));
}

}  // namespace
}  // namespace vantrel
