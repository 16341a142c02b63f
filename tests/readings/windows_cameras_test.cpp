// The machine record from DirectShow's device enumerator and the session
// readings (run under Wine by ctest), with cameras that the test registers.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "monitor/commands.hpp"
#include "readings/windows_cameras.hpp"
#include "watch/platform/windows/machine_readings.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

using testing::RegisteredCamera;
using testing::USB_DEVICE_PATH;

// The expected readings pair each registered camera's friendly name with whether it should come
// out virtual. The camera with no device path and the one whose path is a software device are
// expected virtual. The one with the USB device path is not.
const CameraInfo VIRTUAL{"Vantrel Test Virtual Camera", true};
const CameraInfo USB{"Vantrel Test USB Camera", false};
const CameraInfo SOFTWARE{"Vantrel Test Software Device", true};

// Matches through CameraInfo's equality, so name and virtual flag must both agree. A camera listed
// with the wrong flag counts as not listed.
bool lists(const std::vector<CameraInfo>& cameras, const CameraInfo& camera) {
    return std::find(cameras.begin(), cameras.end(), camera) != cameras.end();
}

// The three cameras are members, so they are registered before SetUp runs and deleted by their
// destructors after each test. Every test therefore sees exactly these keys, and none outlives it.
class WindowsCameras : public ::testing::Test {
  protected:
    void SetUp() override {
        // Asserted here so that a failed registry write stops the test before any reading.
        // Otherwise it would show up later as a camera missing from the listing.
        ASSERT_TRUE(virtual_.registered());
        ASSERT_TRUE(usb_.registered());
        ASSERT_TRUE(software_.registered());
    }

    // No device path, so no DevicePath value is written; it is registered as a virtual camera's
    // own filter would register itself.
    RegisteredCamera virtual_{L"{5C2CD55C-92AD-4999-8666-912BD3E70001}",
                              L"Vantrel Test Virtual Camera"};
    RegisteredCamera usb_{L"{17CCA71B-ECD7-11D0-B908-00A0C9220002}", L"Vantrel Test USB Camera",
                          USB_DEVICE_PATH};
    // A software-device path rather than a USB one; the tests expect this camera to come out
    // virtual.
    RegisteredCamera software_{L"{5C2CD55C-92AD-4999-8666-912BD3E70003}",
                               L"Vantrel Test Software Device",
                               L"\\\\?\\SWD#VCAMDEVAPI#{5c2cd55c-92ad-4999-8666-912bd3e70003}"};
};

TEST_F(WindowsCameras, RegisteredCamerasComeOutVirtualOrNot) {
    // Read through the whole machine record rather than the camera listing alone, so the cameras
    // must also reach MachineRecord.
    std::optional<MachineRecord> record = read_machine_record();
    ASSERT_TRUE(record);
    EXPECT_TRUE(lists(record->cameras, VIRTUAL));
    EXPECT_TRUE(lists(record->cameras, USB));
    EXPECT_TRUE(lists(record->cameras, SOFTWARE));
    EXPECT_FALSE(record->remote_session) << "Wine reports the local console";
}

TEST_F(WindowsCameras, GetMachineAnswersTheLiveRecord) {
    // get_machine needs an app handle. Here the registry starts empty and the event sink accepts
    // every event, so the reply can only come from reading the machine.
    const shell::AppHandle app(std::make_shared<shell::StateRegistry>(),
                               std::make_shared<const shell::EventSink>(
                                   [](std::string_view, const Json&) { return true; }));
    const Json args = Json::object();
    std::optional<shell::CommandReply> reply = dispatch_command({"get_machine", args, app});
    ASSERT_TRUE(reply);
    // On failure the reply's value is printed, showing what the command answered instead.
    ASSERT_TRUE(reply->ok) << to_compact_text(reply->value);
    const Json& cameras = reply->value["cameras"];
    // Counts whole JSON objects of name and virtual flag. A camera listed twice, or differing in
    // any field, fails the expectation of exactly one.
    const auto named = [&](const CameraInfo& camera) {
        return std::count(cameras.begin(), cameras.end(),
                          Json{{"name", camera.name}, {"virtual", camera.is_virtual}});
    };
    EXPECT_EQ(named(VIRTUAL), 1);
    EXPECT_EQ(named(USB), 1);
    EXPECT_EQ(reply->value["remote_session"], false);
}

TEST_F(WindowsCameras, ACameraRegisteredLaterIsListedAtTheNextReading) {
    const CameraInfo later{"Vantrel Test Late Camera", true};
    // The late camera must be absent first, so that its appearance below shows each reading
    // enumerates afresh. A failed listing becomes an empty one through value_or, which passes this
    // check but fails the next.
    ASSERT_FALSE(lists(list_video_inputs().value_or(std::vector<CameraInfo>{}), later));
    {
        // A CLSID of its own, distinct from the fixture's three, so its key does not replace one
        // of theirs.
        RegisteredCamera registered(L"{5C2CD55C-92AD-4999-8666-912BD3E70004}",
                                    L"Vantrel Test Late Camera");
        ASSERT_TRUE(registered.registered());
        EXPECT_TRUE(lists(list_video_inputs().value_or(std::vector<CameraInfo>{}), later));
    }
    // Leaving the scope ran the destructor, which deleted the key tree, so the next reading must
    // no longer list it.
    EXPECT_FALSE(lists(list_video_inputs().value_or(std::vector<CameraInfo>{}), later));
}

// The reading runs on threads whose COM state it does not own: it leaves each
// as it found it. A second CoInitializeEx answers S_OK only on a thread where
// COM is not initialised, S_FALSE where it still is.
TEST_F(WindowsCameras, LeavesTheCallingThreadsComAsItWas) {
    // listed keeps the result of the last of three listings; after keeps what one more
    // CoInitializeEx answered once they were done.
    struct Outcome {
        bool listed = false;
        HRESULT after = E_FAIL;
    };
    // Each case gets a new thread whose COM state is known: none when apartment is empty,
    // otherwise initialised in that apartment before any listing.
    const auto on_thread = [](std::optional<DWORD> apartment) {
        Outcome outcome;
        std::thread([&] {
            if (apartment) {
                // A failed initialisation ends the lambda here. listed then stays false and after
                // stays E_FAIL, and both fail the expectations below.
                ASSERT_EQ(CoInitializeEx(nullptr, *apartment), S_OK);
            }
            // The listing runs three times on the same thread, so a reading that leaves COM
            // unbalanced has repeated chances to show it.
            for (int i = 0; i < 3; ++i) {
                outcome.listed =
                    lists(list_video_inputs().value_or(std::vector<CameraInfo>{}), VIRTUAL);
            }
            // The probe uses the thread's own apartment model, or multithreaded when there is
            // none. S_OK means COM is not initialised here; S_FALSE means it still is.
            outcome.after = CoInitializeEx(nullptr, apartment.value_or(COINIT_MULTITHREADED));
            // Either success, S_OK or S_FALSE, takes a reference that must be balanced; a failure
            // takes none.
            if (SUCCEEDED(outcome.after)) {
                CoUninitialize();
            }
            // The thread's own initialisation is undone last, so the probe above still finds it in
            // place.
            if (apartment) {
                CoUninitialize();
            }
        }).join();
        return outcome;
    };
    const Outcome bare = on_thread(std::nullopt);
    EXPECT_TRUE(bare.listed);
    EXPECT_EQ(bare.after, S_OK) << "COM left initialised on a thread that had none";
    // A single-threaded apartment, as a UI thread has: usable as it is.
    const Outcome single = on_thread(COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(single.listed);
    EXPECT_EQ(single.after, S_FALSE) << "the caller's apartment was torn down";
    const Outcome multi = on_thread(COINIT_MULTITHREADED);
    EXPECT_TRUE(multi.listed);
    EXPECT_EQ(multi.after, S_FALSE) << "the caller's apartment was torn down";
}

TEST(WindowsSession, WineReportsALocalConsole) {
    // Needs no fixture: the session readings do not depend on the registered cameras.
    const SessionReadings readings = read_session();
    EXPECT_FALSE(readings.remote_session_metric);
    EXPECT_FALSE(readings.remote_control_metric);
    EXPECT_TRUE(readings.current_session);
    // The combined verdict on these readings must agree with the record test, where Wine's console
    // is not remote.
    EXPECT_FALSE(is_remote_session(readings));
}

}  // namespace
}  // namespace vantrel
