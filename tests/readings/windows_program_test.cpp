// The program, start time and parent of a process against the real Win32
// calls (run under Wine by ctest), with the versioned hog: the memory hog
// with a version record of its own (versioned_hog.rc).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "readings/copied_hog.hpp"
#include "readings/live_readings.hpp"
#include "readings/windows_child.hpp"
#include "watch/readings.hpp"

namespace vantrel {

// Lets gtest print a ProgramInfo in a failed expectation; it sits in vantrel, outside the
// anonymous namespace, so argument-dependent lookup finds it.
void PrintTo(const ProgramInfo& program, std::ostream* out) {
    *out << "{\"" << program.path << "\", \"" << program.description << "\", \"" << program.product
         << "\", \"" << program.company << "\", \"" << program.original_name << "\"}";
}

namespace {

using testing::beside_this_program;
using testing::CopiedHog;
using testing::environment_value;
using testing::find_process;
using testing::utf8;
using testing::VERSIONED_HOG_COMPANY;
using testing::VERSIONED_HOG_DESCRIPTION;
using testing::VERSIONED_HOG_ORIGINAL_NAME;
using testing::VERSIONED_HOG_PRODUCT;
using testing::WindowsChild;

// What the versioned hog's record says, at `path`.
ProgramInfo versioned_hog_at(std::string path) {
    // Fields in declaration order: path, the four version strings, then three fields the versioned
    // hog's record leaves empty.
    return {std::move(path),
            VERSIONED_HOG_DESCRIPTION,
            VERSIONED_HOG_PRODUCT,
            VERSIONED_HOG_COMPANY,
            VERSIONED_HOG_ORIGINAL_NAME,
            "",
            "",
            ""};
}

// The copy keeps the version record inside the file, so the record's strings, original name
// included, come back unchanged beside the new path.
TEST(WindowsProgram, ARenamedProgramKeepsItsVersionRecord) {
    const CopiedHog hog(beside_this_program(L"svc_helper.exe"));
    ASSERT_TRUE(hog.copied);
    WindowsChild child(hog.path, L"0");
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    EXPECT_EQ(read_program(child.pid()), versioned_hog_at(utf8(hog.path)));
}

TEST(WindowsProgram, AProgramInTheProfileIsWrittenFromUserProfile) {
    const std::wstring profile = environment_value(L"USERPROFILE");
    ASSERT_FALSE(profile.empty());
    // The pid in the folder name keeps concurrent runs in one profile from sharing a folder.
    const std::wstring folder = L"vantrel-test-" + std::to_wstring(GetCurrentProcessId());
    const CopiedHog hog(profile + L"\\" + folder + L"\\tool.exe", profile + L"\\" + folder);
    ASSERT_TRUE(hog.copied);
    WindowsChild child(hog.path, L"0");
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    // The profile prefix of the path is reported as %USERPROFILE%, not as the folder it expands
    // to.
    EXPECT_EQ(read_program(child.pid()),
              versioned_hog_at("%USERPROFILE%\\" + utf8(folder) + "\\tool.exe"));
}

// The test program has no version record, so only the path is filled; the unknown pid below gives
// an all-empty ProgramInfo.
TEST(WindowsProgram, WithoutAVersionRecordOnlyThePathIsKnown) {
    ProgramInfo own;
    own.path = utf8(beside_this_program(L"windows_readings_tests.exe"));
    EXPECT_EQ(read_program(GetCurrentProcessId()), own);
    // A pid that no process has.
    EXPECT_EQ(read_program(0xFFFF'FFF0u), ProgramInfo{});
}

// FILETIME splits its 64-bit count of 100 ns ticks into two 32-bit halves; shifting the high half
// by 32 and or-ing the low half joins them.
std::uint64_t now_ticks() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

TEST(WindowsStartTime, IsWhenTheProcessStartedInFileTimeTicks) {
    constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;
    const std::optional<std::uint64_t> own = read_start_time(GetCurrentProcessId());
    ASSERT_TRUE(own);
    EXPECT_LE(*own, now_ticks());
    // 600 seconds is 6,000,000,000 ticks: the process must have started within the last ten
    // minutes.
    EXPECT_GT(*own, now_ticks() - 600 * TICKS_PER_SECOND) << "this test started long ago";

    const std::uint64_t before_child = now_ticks();
    WindowsChild child(beside_this_program(L"Memory_Hog.exe"), L"0");
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const std::optional<std::uint64_t> started = read_start_time(child.pid());
    ASSERT_TRUE(started);
    // The system clock steps by up to 16 ms.
    EXPECT_GE(*started + TICKS_PER_SECOND / 50, before_child);
    EXPECT_LE(*started, now_ticks());

    EXPECT_EQ(read_start_time(0xFFFF'FFF0u), std::nullopt);
}

// The child is created by this process, so the listing must give this process's pid as its parent.
TEST(WindowsSnapshot, NamesEachProcessItsParent) {
    WindowsChild child(beside_this_program(L"Memory_Hog.exe"), L"0");
    ASSERT_NE(child.pid(), 0u);
    ASSERT_TRUE(child.wait_for_line("ready"));
    const std::optional<ProcessInfo> listed = find_process(snapshot_processes(), child.pid());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->parent_pid, GetCurrentProcessId());
}

}  // namespace
}  // namespace vantrel
