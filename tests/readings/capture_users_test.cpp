/*
 * Tests the capture-user rules: the virtual-enumerator check, capture_reading_of, which turns
 * audio recorders (an optional pid plus whether it was checked) and camera holders into one user
 * per pid, and EndedRecorders. EndedRecorders collects streams that ended between readings, up to
 * fixed limits. take_into appends what it holds to a recorder list and empties it, so entries go
 * in through add and come out once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "watch/readings/capture_users.hpp"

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

INSTANTIATE_TEST_SUITE_P(
    Names, AudioEnumerator,
    ::testing::Values(EnumeratorCase{"ROOT", true}, EnumeratorCase{"root", true},
                      EnumeratorCase{"SWD", true}, EnumeratorCase{"Swd", true},
                      EnumeratorCase{"USB", false}, EnumeratorCase{"HDAUDIO", false},
                      EnumeratorCase{"BTHENUM", false}, EnumeratorCase{"INTELAUDIO", false},
                      // Unknown (Wine gives none) is not a claim.
                      EnumeratorCase{"", false}, EnumeratorCase{"ROOTED", false},
                      EnumeratorCase{"SW", false}, EnumeratorCase{"ROOT\\MEDIA", false}));

// Both systems' readings, on Linux with the pids the sound server's clients
// claim (checked or not), on Windows with the system's own (all checked).
struct ReadingCase {
    std::string what;
    std::vector<AudioRecorder> recorders;
    std::vector<std::uint32_t> camera_holders;
    std::vector<CaptureUse> users;
    std::uint64_t unattributed = 0;
};

std::ostream& operator<<(std::ostream& out, const ReadingCase& c) {
    return out << c.what;
}

class CaptureReadingOf : public ::testing::TestWithParam<ReadingCase> {};

// A pid is checked only when every audio stream of it was checked. Pids 11 and 14 each have one
// unchecked stream, and 12 holds the camera yet stays unchecked because of its audio. A
// camera-only pid like 13 is checked. The two recorders without a pid count as unattributed.
TEST_P(CaptureReadingOf, OneUserPerPidAscendingCheckedOnlyWhenEveryStreamIs) {
    const CaptureReading reading =
        capture_reading_of(GetParam().recorders, GetParam().camera_holders);
    EXPECT_EQ(reading.users, GetParam().users);
    EXPECT_EQ(reading.unattributed_recordings, GetParam().unattributed);
}

// Builds the expected CaptureUse with each flag named.
constexpr CaptureUse user(std::uint32_t pid, bool audio, bool camera, bool checked) {
    return {.pid = pid, .recording_audio = audio, .using_camera = camera, .pid_checked = checked};
}

// In the second case pid 0 is dropped from both lists and repeated pids fold into one user.
INSTANTIATE_TEST_SUITE_P(
    Readings, CaptureReadingOf,
    ::testing::Values(ReadingCase{"claims, checked or not, and streams that name no process",
                                  {{10, true},
                                   {11, true},
                                   {11, false},
                                   {std::nullopt, false},
                                   {12, false},
                                   {14, false},
                                   {14, true},
                                   {std::nullopt, false}},
                                  {12, 13},
                                  {user(10, true, false, true), user(11, true, false, false),
                                   user(12, true, true, false), user(13, false, true, true),
                                   user(14, true, false, false)},
                                  2},
                      ReadingCase{"system pids in any order, twice, and pid 0",
                                  {{50, true}, {30, true}, {50, true}, {0, true}},
                                  {30, 70, 0},
                                  {user(30, true, true, true), user(50, true, false, true),
                                   user(70, false, true, true)},
                                  0},
                      ReadingCase{"nothing", {}, {}, {}, 0}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

// A client that opens and closes thousands of streams between two readings.
TEST(EndedRecorders, KeepOneEntryPerPidAndFewThatNameNoProcess) {
    EndedRecorders ended;
    for (int i = 0; i < 10'000; ++i) {
        ended.add({40, i != 5'000});
        ended.add({std::nullopt, false});
        ended.add({41, true});
    }
    for (std::uint32_t pid = 1'000; pid < 1'000 + 2 * EndedRecorders::PIDS_LIMIT; ++pid) {
        ended.add({pid, true});
    }
    std::vector<AudioRecorder> taken = {{7, true}};  // what the table listed before
    ended.take_into(taken);
    // Named entries keep one per pid up to PIDS_LIMIT in total: 40, 41 and the first PIDS_LIMIT -
    // 2 of the range. Entries with no pid stop at UNNAMED_LIMIT. Everything is appended after the
    // 7 already listed.
    ASSERT_EQ(taken.size(),
              1 + 2 + (EndedRecorders::PIDS_LIMIT - 2) + EndedRecorders::UNNAMED_LIMIT);
    EXPECT_EQ(taken[0], (AudioRecorder{7, true}));
    // Pid 40 was unchecked once, at i = 5000, so its merged entry is unchecked.
    EXPECT_EQ(taken[1], (AudioRecorder{40, false})) << "one forged stream among the real ones";
    EXPECT_EQ(taken[2], (AudioRecorder{41, true}));
    // Entries with no pid come last.
    EXPECT_EQ(taken.back(), AudioRecorder{});
    // Each entry with no pid counts as one unattributed recording.
    EXPECT_EQ(capture_reading_of(taken, {}).unattributed_recordings, EndedRecorders::UNNAMED_LIMIT);

    // The first take_into emptied the buffer.
    std::vector<AudioRecorder> again;
    ended.take_into(again);
    EXPECT_TRUE(again.empty()) << "taken once";
}

}  // namespace
}  // namespace vantrel
