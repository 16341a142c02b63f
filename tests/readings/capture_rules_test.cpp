/*
 * Tests two rules: which device enumerator names make an audio endpoint virtual, and how
 * merge_capture_uses joins audio-recording pids and camera-holding pids into one sorted user list.
 */
#include <gtest/gtest.h>

#include <string>

#include "watch/readings/capture_rules.hpp"

namespace vantrel {
namespace {

struct EnumeratorCase {
    std::string enumerator;
    bool is_virtual;
};

class AudioEnumerator : public ::testing::TestWithParam<EnumeratorCase> {};

TEST_P(AudioEnumerator, RootAndSoftwareDevicesAreVirtual) {
    EXPECT_EQ(is_virtual_audio_enumerator(GetParam().enumerator), GetParam().is_virtual)
        << GetParam().enumerator;
}

// Matching ignores case and takes the whole name, so ROOT and SWD count while ROOTED, SW and
// ROOT\MEDIA do not.
INSTANTIATE_TEST_SUITE_P(
    Names, AudioEnumerator,
    ::testing::Values(EnumeratorCase{"ROOT", true}, EnumeratorCase{"root", true},
                      EnumeratorCase{"SWD", true}, EnumeratorCase{"Swd", true},
                      EnumeratorCase{"USB", false}, EnumeratorCase{"HDAUDIO", false},
                      EnumeratorCase{"BTHENUM", false}, EnumeratorCase{"INTELAUDIO", false},
                      // Unknown (Wine gives none) is not a claim.
                      EnumeratorCase{"", false}, EnumeratorCase{"ROOTED", false},
                      EnumeratorCase{"SW", false}, EnumeratorCase{"ROOT\\MEDIA", false}));

// Duplicate pids fold into one entry and pid 0 is dropped from both lists. Every entry is
// pid_checked and nothing is unattributed.
TEST(MergeCaptureUses, OneEntryPerPidAscendingWithBothReasons) {
    const CaptureReading reading = merge_capture_uses({50, 30, 50, 0}, {30, 70});
    ASSERT_EQ(reading.users.size(), 3u);
    EXPECT_EQ(reading.users[0], (CaptureUse{30, true, true, true}));
    EXPECT_EQ(reading.users[1], (CaptureUse{50, true, false, true}));
    EXPECT_EQ(reading.users[2], (CaptureUse{70, false, true, true}));
    EXPECT_EQ(reading.unattributed_recordings, 0u);
    EXPECT_TRUE(merge_capture_uses({}, {0}).users.empty());
}

}  // namespace
}  // namespace vantrel
