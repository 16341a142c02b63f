/*
 * Tests two machine rules through parameterised suites named by case index. is_virtual_camera_path
 * classifies a camera device path, and is_remote_session weighs a SessionReadings.
 */
#include <gtest/gtest.h>

#include <string>

#include "watch/readings/machine_rules.hpp"

namespace vantrel {
namespace {

struct PathCase {
    std::string path;
    bool is_virtual;
};

class CameraPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CameraPath, NoPathOrASoftwareDevicesPathIsVirtual) {
    EXPECT_EQ(is_virtual_camera_path(GetParam().path), GetParam().is_virtual) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CameraPath,
    ::testing::Values(
        PathCase{"", true},  // a filter registered in the category by itself
        PathCase{
            R"(\\?\usb#vid_046d&pid_0825&mi_00#6&2a2f5e0&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)",
            false},
        PathCase{
            R"(\\?\USB#VID_04F2&PID_B6DD&MI_00#7&1b3a2c&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}\GLOBAL)",
            false},
        PathCase{
            R"(\\?\pci#ven_8086&dev_9a19#3&11583659&0&28#{e5323777-f976-4f5b-9b55-b94699c46e44}\{41bd8ab0})",
            false},
        PathCase{
            R"(\\?\swd#vcamdevapi#{f1a2b3c4-0000-0000-0000-000000000000}#{e5323777-f976-4f5b-9b55-b94699c46e44})",
            true},
        PathCase{R"(\\?\SWD#VCAMDEVAPI#0001)", true},
        PathCase{R"(\\?\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global)", true},
        PathCase{R"(\\?\Root#Camera#0000)", true},
        // Only the start counts, and only as a whole segment.
        PathCase{R"(\\?\usb#vid_1234#swd#)", false}, PathCase{R"(\\?\swdx#0000)", false},
        PathCase{R"(\\?\swd)", false}, PathCase{R"(swd#0000)", false}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

struct SessionCase {
    const char* what;
    SessionReadings readings;
    bool remote;
};

class RemoteSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(RemoteSession, FollowsTheThreeReadings) {
    EXPECT_EQ(is_remote_session(GetParam().readings), GetParam().remote) << GetParam().what;
}

// In the order the descriptions imply, the readings are the remote-session metric, remote control,
// the session's own number and the glass session's number. The session is remote when either flag
// is set, or when both numbers are known and differ, as with 2 against 1. A missing number leaves
// the flags alone to decide.
INSTANTIATE_TEST_SUITE_P(
    Readings, RemoteSession,
    ::testing::Values(
        SessionCase{
            "the local console, as Wine reports it", {false, false, 1, std::nullopt}, false},
        SessionCase{"at the console, which is the glass session", {false, false, 1, 1}, false},
        SessionCase{"the remote-session metric alone", {true, false, 1, 1}, true},
        SessionCase{
            "the metric, no glass session", {true, false, std::nullopt, std::nullopt}, true},
        SessionCase{
            "RemoteFX vGPU: metric false, not the glass session", {false, false, 2, 1}, true},
        SessionCase{
            "no glass session value: nothing to compare", {false, false, 2, std::nullopt}, false},
        SessionCase{
            "own session unreadable: nothing to compare", {false, false, std::nullopt, 1}, false},
        SessionCase{"controlled remotely", {false, true, 1, 1}, true},
        SessionCase{"all three", {true, true, 3, 1}, true}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

}  // namespace
}  // namespace vantrel
