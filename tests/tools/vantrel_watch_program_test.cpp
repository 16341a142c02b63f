// The console watcher names the program of each finding (Windows, under
// Wine): the versioned hog (the memory hog with a version record of its own),
// copied under other names after the baseline, beside the tests and inside
// the person's profile.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tools/child_process.hpp"
#include "watch/json.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::start_child;
using testing::WindowsChild;

std::string utf8(const std::wstring& text) {
    return utf16_to_utf8(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

std::wstring environment_value(const wchar_t* name) {
    wchar_t value[MAX_PATH * 4] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
    return std::wstring(value, length < std::size(value) ? length : 0);
}

// The versioned hog copied to `path`, deleted (with the folder made for it)
// however the test ends.
struct CopiedHog {
    explicit CopiedHog(std::wstring to, std::wstring folder_to_make = {})
        : path(std::move(to)), folder(std::move(folder_to_make)) {
        if (!folder.empty()) {
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        copied = CopyFileW(beside_this_program(L"versioned_hog.exe").c_str(), path.c_str(), FALSE);
    }
    ~CopiedHog() {
        DeleteFileW(path.c_str());
        if (!folder.empty()) {
            RemoveDirectoryW(folder.c_str());
        }
    }
    std::wstring path;
    std::wstring folder;
    bool copied = false;
};

Json versioned_hog_at(const std::string& path) {
    return Json{{"path", path},
                {"description", "Quiet Helper"},
                {"product", "Helper Suite \xF0\x9F\x98\x80"},
                {"company",
                 "Mirovane Pr\xC3\xBC"
                 "flabor \xE2\x9C\x93"},
                {"original_name", "versioned_hog.exe"}};
}

TEST(VantrelWatchProgram, NamesTheProgramOfARenamedProcessAndWritesTheProfileFromUserProfile) {
    const std::wstring profile = environment_value(L"USERPROFILE");
    ASSERT_FALSE(profile.empty());
    const std::wstring folder = L"vantrel-watch-" + std::to_wstring(GetCurrentProcessId());
    auto watch = start_child("vantrel-watch", {"--interval-ms", "400", "--scans", "40"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0u);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));

    // Copied and started after the baseline, as a renamed program would be.
    const CopiedHog beside(beside_this_program(L"svc_update.exe"));
    const CopiedHog in_profile(profile + L"\\" + folder + L"\\helper.exe",
                               profile + L"\\" + folder);
    ASSERT_TRUE(beside.copied);
    ASSERT_TRUE(in_profile.copied);
    WindowsChild renamed(beside.path, L"40");
    WindowsChild profiled(in_profile.path, L"40");
    ASSERT_NE(renamed.pid(), 0u);
    ASSERT_NE(profiled.pid(), 0u);
    ASSERT_TRUE(renamed.wait_for_line("ready"));
    ASSERT_TRUE(profiled.wait_for_line("ready"));

    std::map<std::uint64_t, Json> findings;
    while (findings.size() < 2) {
        std::optional<std::string> line = watch->read_line();
        ASSERT_TRUE(line) << "the watcher ended without reporting both copies";
        if (line->empty() || line->front() != '{') {
            continue;  // progress
        }
        const Json event = Json::parse(*line);
        if (event["event"] != "suspicious-process") {
            continue;
        }
        for (const Json& item : event["payload"]["suspicious"]) {
            const auto pid = item["pid"].get<std::uint64_t>();
            if (pid == renamed.pid() || pid == profiled.pid()) {
                findings.emplace(pid, item);
            }
        }
    }
    const Json& renamed_finding = findings[renamed.pid()];
    EXPECT_EQ(renamed_finding["name"], "svc_update.exe");
    EXPECT_EQ(renamed_finding["program"], versioned_hog_at(utf8(beside.path)));
    const Json& profiled_finding = findings[profiled.pid()];
    EXPECT_EQ(profiled_finding["name"], "helper.exe");
    EXPECT_EQ(profiled_finding["program"],
              versioned_hog_at("%USERPROFILE%\\" + utf8(folder) + "\\helper.exe"));
    // The member comes seventh, after the six a page already reads.
    ASSERT_EQ(renamed_finding.size(), 7u);
    EXPECT_EQ(std::prev(renamed_finding.end()).key(), "program");
}

}  // namespace
}  // namespace vantrel
