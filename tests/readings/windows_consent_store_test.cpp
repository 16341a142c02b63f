// The consent store read from the registry, which the test writes (under
// Wine, whose prefix has no such keys until then): change notices, the
// fallback to every fifth call, hostile contents, and read_capture_use
// matching an entry to the running process of its path.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readings/copied_hog.hpp"
#include "readings/windows_child.hpp"
#include "readings/windows_consent.hpp"
#include "watch/platform/windows/audio_watch.hpp"
#include "watch/platform/windows/camera_activity.hpp"
#include "watch/platform/windows/consent_store_watch.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::ConsentEntries;
using testing::ConsentEntryKey;
using testing::CopiedHog;
using testing::OwnKey;
using testing::STARTED;
using testing::utf8;
using testing::WindowsChild;

using Paths = std::vector<std::string>;

// Two stores of the test's own, one in each hive, whose parent keys exist, so
// that change notices can be had.
class ConsentStoreWatchTest : public ::testing::Test {
  protected:
    // Keyed by the process id, so that test processes sharing the prefix do not share a root.
    static std::wstring own_root() {
        return L"Software\\VantrelTests\\ConsentStore" + std::to_wstring(GetCurrentProcessId());
    }
    // Creates CapabilityAccessManager in both hives but not ConsentStore below it. The watch can
    // then place a change notice on the parent even before the store exists.
    void SetUp() override {
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            HKEY key = nullptr;
            ASSERT_EQ(RegCreateKeyExW(hive, (own_root() + L"\\CapabilityAccessManager").c_str(), 0,
                                      nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                      ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }
    std::wstring store() const { return own_root() + L"\\CapabilityAccessManager\\ConsentStore"; }
    std::vector<ConsentStoreRoot> roots() const {
        return {{HKEY_CURRENT_USER, store()}, {HKEY_LOCAL_MACHINE, store()}};
    }

    // Delete any leftover root before SetUp, and the whole tree after the test.
    OwnKey user_{HKEY_CURRENT_USER, own_root()};
    OwnKey machine_{HKEY_LOCAL_MACHINE, own_root()};
};

TEST_F(ConsentStoreWatchTest, ReadsBothHivesAndBothCapabilities) {
    ConsentEntryKey user_mic(HKEY_CURRENT_USER, store(), L"microphone", L"C:#Rec#rec.exe");
    ConsentEntryKey machine_cam(HKEY_LOCAL_MACHINE, store(), L"webcam", L"C:#Cam#cam.exe");
    ConsentEntryKey both(HKEY_CURRENT_USER, store(), L"webcam", L"C:#Rec#rec.exe");
    // A nonzero stop means the entry is no longer in use, so old.exe must be left out.
    ConsentEntryKey stopped(HKEY_LOCAL_MACHINE, store(), L"microphone", L"C:#Old#old.exe");
    ASSERT_TRUE(user_mic.times(STARTED, 0) && machine_cam.times(STARTED, 0) &&
                both.times(STARTED, 0) && stopped.times(STARTED, STARTED + 10));
    ConsentStoreWatch watch(roots());
    const ConsentStoreWatch::InUse& in_use = watch.in_use();
    // Entry names use '#' for each '\'; in_use gives them back as paths. rec.exe appears in both
    // lists, one for each capability.
    EXPECT_EQ(in_use.microphone, Paths{R"(C:\Rec\rec.exe)"});
    // rec.exe, from the current user's store, comes ahead of cam.exe from the machine's, the order
    // of roots().
    EXPECT_EQ(in_use.webcam, (Paths{R"(C:\Rec\rec.exe)", R"(C:\Cam\cam.exe)"}));
}

TEST_F(ConsentStoreWatchTest, ReadsAgainOnlyWhenAStoreChanged) {
    ConsentStoreWatch watch(roots());
    EXPECT_TRUE(watch.in_use().microphone.empty());
    // Two notices are placed, one on each hive's parent key.
    EXPECT_EQ(watch.watched(), 2u) << "the store's parent exists in both hives";
    {
        // A store made after the watch began: its parent's notice tells.
        ConsentEntryKey recorder(HKEY_LOCAL_MACHINE, store(), L"microphone", L"C:#Rec#rec.exe");
        ASSERT_TRUE(recorder.times(STARTED, 0));
        EXPECT_EQ(watch.in_use().microphone, Paths{R"(C:\Rec\rec.exe)"});
        // A second call without a change gives the same answer.
        EXPECT_EQ(watch.in_use().microphone, Paths{R"(C:\Rec\rec.exe)"});
        const std::uint64_t stop = STARTED + 5;
        // Rewrites only the stop value, as the store records the end of a use.
        ASSERT_TRUE(testing::set_value(recorder.key(), L"LastUsedTimeStop", REG_QWORD, &stop, 8));
        EXPECT_TRUE(watch.in_use().microphone.empty()) << "the stop was seen at once";
        // Zeroes the stop again, which means in use once more.
        ASSERT_TRUE(recorder.times(STARTED + 6, 0));
        EXPECT_EQ(watch.in_use().microphone, Paths{R"(C:\Rec\rec.exe)"}) << "in use again";
    }
    EXPECT_TRUE(watch.in_use().microphone.empty()) << "the entry was removed";
}

TEST_F(ConsentStoreWatchTest, WhereNoNoticeCanBeHadItReadsEveryFifthCall) {
    // Neither the store nor the two keys above it exist.
    const std::wstring nowhere = own_root() + L"\\Missing\\Deeper\\CapabilityAccessManager";
    // No key on the path exists, so no notice can be placed: watched() is zero and the watch falls
    // back to rereading.
    ConsentStoreWatch watch({{HKEY_CURRENT_USER, nowhere + L"\\ConsentStore"}});
    EXPECT_TRUE(watch.in_use().webcam.empty());
    EXPECT_EQ(watch.watched(), 0u);
    ConsentEntryKey camera(HKEY_CURRENT_USER, nowhere + L"\\ConsentStore", L"webcam",
                           L"C:#Cam#cam.exe");
    ASSERT_TRUE(camera.times(STARTED, 0));
    // The first call read an empty store. Calls two to five return that reading, and the sixth,
    // five calls later, reads again.
    for (int call = 2; call <= 5; ++call) {
        EXPECT_TRUE(watch.in_use().webcam.empty()) << "call " << call << " reads nothing new";
    }
    EXPECT_EQ(watch.in_use().webcam, Paths{R"(C:\Cam\cam.exe)"}) << "the sixth call reads";
    EXPECT_EQ(watch.watched(), 1u) << "and the store can be watched now";
    const std::uint64_t stop = STARTED + 1;
    ASSERT_TRUE(testing::set_value(camera.key(), L"LastUsedTimeStop", REG_QWORD, &stop, 8));
    // With the store now watched, the stop shows on the very next call.
    EXPECT_TRUE(watch.in_use().webcam.empty());
}

TEST_F(ConsentStoreWatchTest, SkipsHostileContentsAndReadsTheRest) {
    // With "C:#" and ".exe" the name comes to 3 + 247 + 4 = 254 characters, within the registry's
    // 255-character limit for a key name.
    const std::wstring longest(255 - 8, L'x');
    ConsentEntryKey good(HKEY_CURRENT_USER, store(), L"microphone", L"C:#" + longest + L".exe");
    ConsentEntryKey dword(HKEY_CURRENT_USER, store(), L"microphone", L"C:#dword.exe");
    ConsentEntryKey huge(HKEY_CURRENT_USER, store(), L"microphone", L"C:#huge.exe");
    ConsentEntryKey text(HKEY_CURRENT_USER, store(), L"microphone", L"C:#text.exe");
    ConsentEntryKey empty(HKEY_CURRENT_USER, store(), L"microphone", L"C:#empty.exe");
    ASSERT_TRUE(good.times(STARTED, 0));
    const DWORD zero = 0;
    // A stop of 1 << 20 = 1,048,576 bytes of binary data, far past the 8 of a REG_QWORD.
    const std::vector<BYTE> megabyte(1 << 20, 0);
    // Written as 4 bytes: the "0" and its terminating null, two wide characters.
    const wchar_t* const zero_text = L"0";
    ASSERT_TRUE(testing::set_value(dword.key(), L"LastUsedTimeStart", REG_QWORD, &STARTED, 8) &&
                testing::set_value(dword.key(), L"LastUsedTimeStop", REG_DWORD, &zero, 4) &&
                testing::set_value(huge.key(), L"LastUsedTimeStart", REG_QWORD, &STARTED, 8) &&
                testing::set_value(huge.key(), L"LastUsedTimeStop", REG_BINARY, megabyte.data(),
                                   static_cast<DWORD>(megabyte.size())) &&
                testing::set_value(text.key(), L"LastUsedTimeStart", REG_QWORD, &STARTED, 8) &&
                testing::set_value(text.key(), L"LastUsedTimeStop", REG_SZ, zero_text, 4) &&
                testing::set_value(empty.key(), L"LastUsedTimeStart", REG_QWORD, &STARTED, 8) &&
                testing::set_value(empty.key(), L"LastUsedTimeStop", REG_QWORD, nullptr, 0));
    ConsentStoreWatch watch(roots());
    // Only the good entry survives the wrong types, sizes and empty data, converted back to a path
    // with '\' and encoded as UTF-8.
    EXPECT_EQ(watch.in_use().microphone, Paths{"C:\\" + utf8(longest) + ".exe"});
}

// read_capture_use, as the scan calls it: under Wine there are no capture
// sessions and no sensor monitor, so the system's consent stores stand in for
// both. The helper runs from a copied file named in capitals; the entries
// name it in other letter cases.
class ConsentStoreCaptureUse : public ::testing::TestWithParam<HKEY> {
  protected:
    void SetUp() override {
        // Wine has neither source, so the consent stores are the only one left for
        // read_capture_use.
        ASSERT_FALSE(take_recorders().available) << "Wine lists no capture sessions";
        ASSERT_FALSE(take_camera_users().available) << "Wine has no sensor monitor";
        ASSERT_TRUE(helper_.copied);
    }
    // Lowers 'V' and raises 'h' anywhere in the path, so the entry differs in case from the
    // running file's path and matching has to ignore case.
    std::wstring entry_name() const {
        std::wstring name = testing::consent_name_of(helper_.path);
        std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) {
            return c == L'V' ? L'v' : c == L'h' ? L'H' : c;
        });
        return name;
    }
    // Waits for the helper's "ready" line, so its process is running before the store is read. A
    // failed wait is only an expectation, so the helper is returned either way.
    std::unique_ptr<WindowsChild> start_helper() const {
        auto helper = std::make_unique<WindowsChild>(helper_.path, L"0");
        EXPECT_TRUE(helper->wait_for_line("ready"));
        return helper;
    }
    // The first use whose pid matches, or nullopt when none does.
    static std::optional<CaptureUse> use_of(DWORD pid) {
        const CaptureReading reading = read_capture_use();
        for (const CaptureUse& use : reading.users) {
            if (use.pid == pid) {
                return use;
            }
        }
        return std::nullopt;
    }

    CopiedHog helper_{beside_this_program(L"Vantrel_Capture_HELPER.exe")};
};

TEST_P(ConsentStoreCaptureUse, AStopOfZeroIsUseByTheRunningProcessOfThatPath) {
    const std::unique_ptr<WindowsChild> helper = start_helper();
    ConsentEntries entries(GetParam(), entry_name());
    ASSERT_TRUE(entries.times(STARTED, 0));
    const std::optional<CaptureUse> use = use_of(helper->pid());
    ASSERT_TRUE(use) << utf8(entry_name());
    EXPECT_EQ(*use, (CaptureUse{helper->pid(), true, true, true}));
    // The test's own process runs from another path, so the entry is not matched to it.
    EXPECT_FALSE(use_of(GetCurrentProcessId())) << "only the process of that path";

    const std::uint64_t stop = STARTED + 20;
    // Stops only the webcam entry. The use stays, with one of its three flags turned false while
    // the microphone entry still reads zero.
    ASSERT_TRUE(testing::set_value(entries.webcam.key(), L"LastUsedTimeStop", REG_QWORD, &stop, 8));
    EXPECT_EQ(use_of(helper->pid()), (CaptureUse{helper->pid(), true, false, true}));
}

TEST_P(ConsentStoreCaptureUse, AStopThatIsNotZeroIsNoUse) {
    const std::unique_ptr<WindowsChild> helper = start_helper();
    ConsentEntries entries(GetParam(), entry_name());
    ASSERT_TRUE(entries.times(STARTED, STARTED + 1));
    // Even with the helper running, a stop past its start means no use.
    EXPECT_FALSE(use_of(helper->pid()));
}

TEST_P(ConsentStoreCaptureUse, APathThatNoProcessRunsIsNoUse) {
    ConsentEntries entries(GetParam(), entry_name());
    ASSERT_TRUE(entries.times(STARTED, 0));
    EXPECT_TRUE(read_capture_use().users.empty()) << "its program is not running";
    DWORD ended = 0;
    {
        // Started after its entry said "in use", and using nothing of its
        // own accord: found within five scans all the same.
        const std::unique_ptr<WindowsChild> helper = start_helper();
        ended = helper->pid();
        std::optional<CaptureUse> found;
        // Up to five scans: the helper was started after its entry, and the scans themselves must
        // come to match it.
        for (int scan = 1; scan <= 5 && !found; ++scan) {
            found = use_of(ended);
        }
        ASSERT_TRUE(found);
        helper->close_stdin();
        ASSERT_TRUE(helper->wait_for_exit(10'000));
        // Also closes the handle, so the ended pid no longer names a process the test holds open.
        helper->release();
    }
    // A stop stays 0 after a crash: the entry still says so, the process is gone.
    EXPECT_FALSE(use_of(ended));
}

INSTANTIATE_TEST_SUITE_P(Hives, ConsentStoreCaptureUse,
                         ::testing::Values(HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE),
                         [](const auto& param_info) {
                             // Names each instance by its hive, so failures say which store was
                             // read.
                             return param_info.param == HKEY_CURRENT_USER ? "CurrentUser"
                                                                          : "LocalMachine";
                         });

}  // namespace
}  // namespace vantrel
