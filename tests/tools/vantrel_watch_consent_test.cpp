// The console watcher on the privacy settings' consent store (Windows, under
// Wine, which has neither capture sessions nor a sensor monitor, so that the
// store stands in for both): a helper started before the watch, and entries
// written in one hive once the watch has its baseline, as a program that
// begins to record during the interview makes them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "readings/copied_hog.hpp"
#include "readings/windows_consent.hpp"
#include "tools/child_process.hpp"
#include "tools/watch_lines.hpp"
#include "watch/json.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::ConsentEntries;
using testing::CopiedHog;
using testing::OwnKey;
using testing::STARTED;
using testing::utf8;
using testing::WindowsChild;

struct ConsentCase {
    const char* name;
    HKEY hive;
    std::uint64_t stop;
    // Otherwise the entry names a copy of the helper, under the same file
    // name, in a folder that nothing runs from.
    bool names_the_running_helper;
};

void PrintTo(const ConsentCase& c, std::ostream* out) {
    *out << c.name;
}

class VantrelWatchConsent : public ::testing::TestWithParam<ConsentCase> {};

constexpr int SCANS = 12;

// The store's parent in `hive` where the test is the one to make it, removed
// with everything under it however the test ends; nothing where it was there.
std::optional<OwnKey> own_store_if_missing(HKEY hive) {
    const std::wstring& store = testing::SYSTEM_CONSENT_STORE;
    const std::wstring parent = store.substr(0, store.find_last_of(L'\\'));
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, parent.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return std::nullopt;
    }
    return std::optional<OwnKey>(std::in_place, hive, parent);
}

// Every capture finding of the watch, by reason, up to its last scan's line.
// Not to the output's end: the first program of a Wine session that needs the
// desktop starts explorer.exe with its own standard error (user32's
// GetDesktopWindow), here the watcher's output, which the desktop then holds
// open for the session's life.
std::map<std::string, std::vector<Json>> capture_findings(testing::ChildProcess& watch) {
    const std::string last_scan = "vantrel-watch: scan " + std::to_string(SCANS) + " done";
    std::map<std::string, std::vector<Json>> by_reason;
    for (std::optional<std::string> line; (line = watch.read_line()) && *line != last_scan;) {
        for (const Json& item : testing::suspicious_in(*line)) {
            const std::string reason = item["reason"];
            if (reason == "recording_audio" || reason == "using_camera") {
                by_reason[reason].push_back(item);
            }
        }
    }
    return by_reason;
}

TEST_P(VantrelWatchConsent, ReportsTheRunningProcessOfAPathInUseOnceAndNothingElse) {
    const ConsentCase& c = GetParam();
    const std::wstring file = L"Vantrel_Consent_HELPER.exe";
    const std::wstring idle_folder =
        beside_this_program(L"consent-idle-" + std::to_wstring(GetCurrentProcessId()));
    const CopiedHog running(beside_this_program(file));
    const CopiedHog idle(idle_folder + L"\\" + file, idle_folder);
    ASSERT_TRUE(running.copied && idle.copied);
    // Running before the watch, as an assistant started before the interview.
    WindowsChild helper(running.path, L"0");
    ASSERT_NE(helper.pid(), 0u);
    ASSERT_TRUE(helper.wait_for_line("ready"));

    // Every scan after the baseline follows the entries: enough for a read on
    // the store's change notice, or at the fifth scan where no notice can be
    // had, and the matching with it.
    auto watch = testing::start_child("vantrel-watch",
                                      {"--interval-ms", "200", "--scans", std::to_string(SCANS)},
                                      /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0u);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));
    const std::optional<OwnKey> store = own_store_if_missing(c.hive);
    ConsentEntries entries(
        c.hive, testing::consent_name_of(c.names_the_running_helper ? running.path : idle.path));
    ASSERT_TRUE(entries.times(STARTED, c.stop));

    const std::map<std::string, std::vector<Json>> found = capture_findings(*watch);
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
    if (c.stop != 0 || !c.names_the_running_helper) {
        EXPECT_TRUE(found.empty()) << to_compact_text(Json(found));
        return;
    }
    ASSERT_EQ(found.size(), 2u) << to_compact_text(Json(found));
    for (const auto& [reason, findings] : found) {
        ASSERT_EQ(findings.size(), 1u) << reason << ": once per watch";
        const Json& finding = findings.front();
        EXPECT_EQ(finding["pid"], helper.pid()) << reason;
        EXPECT_EQ(finding["program"]["path"], utf8(running.path)) << reason;
        EXPECT_EQ(finding["program"]["description"], testing::VERSIONED_HOG_DESCRIPTION) << reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HiveAndStop, VantrelWatchConsent,
    ::testing::Values(ConsentCase{"CurrentUserInUse", HKEY_CURRENT_USER, 0, true},
                      ConsentCase{"LocalMachineInUse", HKEY_LOCAL_MACHINE, 0, true},
                      ConsentCase{"CurrentUserStopped", HKEY_CURRENT_USER, STARTED + 1, true},
                      ConsentCase{"LocalMachineStopped", HKEY_LOCAL_MACHINE, STARTED + 1, true},
                      ConsentCase{"CurrentUserNoProcess", HKEY_CURRENT_USER, 0, false},
                      ConsentCase{"LocalMachineNoProcess", HKEY_LOCAL_MACHINE, 0, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vantrel
