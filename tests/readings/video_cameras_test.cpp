/*
 * Tests list_video_cameras on a tree built in a temporary folder, laid out like sysfs.
 * class/video4linux entries link to node folders under devices/; each folder holds a name file and
 * a device link to its parent, and that parent may have a driver link. Each test builds its nodes
 * with node() and then compares list() with the cameras expected: one per parent device, with the
 * virtual flag set for nodes that have no parent or sit on v4l2loopback, in numeric node order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "watch/platform/linux/video_cameras.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A small sysfs of its own: class/video4linux/* links to device folders, as the
// kernel lays them out.
class VideoCamerasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The random seed and the test's name keep tests and runs from sharing a folder;
        // remove_all clears anything a crashed run left behind.
        root_ =
            fs::temp_directory_path() /
            ("vantrel-v4l-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(classes());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path classes() const { return root_ / "class" / "video4linux"; }

    // A node under `parent` (a folder below devices/, "" for none) whose parent is
    // bound to `driver` ("" for none); `name` nullptr: no name file.
    void node(const std::string& node, const std::string& parent, const std::string& driver,
              const char* name) {
        const fs::path device = root_ / "devices" / parent;
        // A node without a parent goes under devices/virtual and gets no device link, as
        // v4l2loopback nodes do.
        const fs::path folder = parent.empty()
                                    ? root_ / "devices" / "virtual" / "video4linux" / node
                                    : device / "video4linux" / node;
        fs::create_directories(folder);
        if (name != nullptr) {
            std::ofstream(folder / "name") << name << "\n";
        }
        if (!parent.empty()) {
            fs::create_directory_symlink(device, folder / "device");
            // create_directory_symlink throws when the link already exists, and nodes can share a
            // parent, as video0 and video1 do; so the driver link is made only once per device.
            if (!driver.empty() && !fs::exists(device / "driver")) {
                const fs::path bound = root_ / "bus" / "drivers" / driver;
                fs::create_directories(bound);
                fs::create_directory_symlink(bound, device / "driver");
            }
        }
        fs::create_directory_symlink(folder, classes() / node);
    }

    std::optional<std::vector<CameraInfo>> list() const {
        return list_video_cameras(classes().string());
    }

    fs::path root_;
};

const std::string UVC_PARENT = "pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0";

// video1 shares video0's device, so it adds nothing, and video3 has no name file. The order
// video0, video2, video10 is numeric, not text order. Both a node with no parent and a node on the
// v4l2loopback driver count as virtual.
TEST_F(VideoCamerasTest, UvcCameraOnceLoopbackVirtualInNodeOrder) {
    node("video10", "", "", "OBS Virtual Camera");  // v4l2loopback: no parent device
    node("video0", UVC_PARENT, "uvcvideo", "Integrated Camera: Integrated C");
    node("video1", UVC_PARENT, "uvcvideo", "Integrated Camera: Integrated C");  // metadata
    node("video2", "platform/v4l2loopback.0", "v4l2loopback", "Dummy video device (0x0000)");
    node("video3", "pci0000:00/0000:00:14.0/usb1/1-7/1-7:1.0", "uvcvideo", nullptr);  // no name

    EXPECT_EQ(list(), (std::vector<CameraInfo>{{"Integrated Camera: Integrated C", false},
                                               {"Dummy video device (0x0000)", true},
                                               {"OBS Virtual Camera", true}}));
}

TEST_F(VideoCamerasTest, TwoCamerasOfOneNameOnTwoDevicesAreTwo) {
    node("video4", "pci0000:00/usb1/1-1/1-1:1.0", "uvcvideo", "USB Camera");
    node("video6", "pci0000:00/usb1/1-2/1-2:1.0", "uvcvideo", "USB Camera");
    node("video7", "", "", "Loop");
    node("video8", "", "", "Loop");  // two loopback nodes are two cameras
    EXPECT_EQ(list(),
              (std::vector<CameraInfo>{
                  {"USB Camera", false}, {"USB Camera", false}, {"Loop", true}, {"Loop", true}}));
}

// Skipped here: nodes other than videoN, "video" with no number, "video5x", and an empty name.
// "Webcam\r" loses its carriage return and the newline node() writes.
TEST_F(VideoCamerasTest, OtherNodesEmptyNamesAndStrayEntriesAreSkipped) {
    node("radio0", "pci0000:00/radio", "radio-drv", "Radio");
    node("vbi0", "pci0000:00/tv", "bttv", "TV card");
    node("v4l-subdev0", "platform/sensor", "ov5640", "ov5640 1-003c");
    node("video", "pci0000:00/odd", "x", "No number");
    node("video5x", "pci0000:00/odd2", "x", "Bad number");
    node("video9", "pci0000:00/usb1/1-3/1-3:1.0", "uvcvideo", "");
    node("video12", "pci0000:00/usb1/1-4/1-4:1.0", "uvcvideo", "Webcam\r");
    EXPECT_EQ(list(), (std::vector<CameraInfo>{{"Webcam", false}}));
}

TEST_F(VideoCamerasTest, NoFolderIsNoCamera) {
    fs::remove_all(classes());
    EXPECT_EQ(list(), std::vector<CameraInfo>{});
}

// A file where the folder should be means "not known" (nullopt), unlike a missing folder, which is
// an empty list.
TEST_F(VideoCamerasTest, AnUnreadableFolderIsNotKnown) {
    fs::remove_all(classes());
    std::ofstream(classes()) << "not a folder";
    EXPECT_EQ(list(), std::nullopt);
}

}  // namespace
}  // namespace vantrel
