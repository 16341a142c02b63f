#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/child_process.hpp"
#include "tools/watch_lines.hpp"
#include "watch/json.hpp"

namespace vantrel {
namespace {

using testing::start_child;
using testing::suspicious_in;

// The console watcher on the real readings: a process that starts after the
// baseline and holds 40 MiB is reported, with its lower-cased name.
TEST(VantrelWatch, ReportsALateHeavyProcess) {
    auto watch = start_child("vantrel-watch", {"--interval-ms", "400", "--scans", "25"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));

    auto hog = start_child("Memory_Hog", {"40"});
    ASSERT_GT(hog->pid(), 0);
    ASSERT_TRUE(hog->wait_for_line("ready"));

    std::optional<Json> finding;
    while (!finding) {
        std::optional<std::string> line = watch->read_line();
        ASSERT_TRUE(line) << "the watcher ended without reporting the hog";
        if (line->empty() || line->front() != '{') {
            continue;  // progress
        }
        const Json event = Json::parse(*line);
        ASSERT_EQ(event.size(), 2u);
        ASSERT_EQ(event.begin().key(), "event");
        if (event["event"] != "suspicious-process") {
            continue;
        }
        for (const Json& item : event["payload"]["suspicious"]) {
            if (item["pid"] == static_cast<std::uint64_t>(hog->pid())) {
                finding = item;
            }
        }
    }
    EXPECT_EQ((*finding)["reason"], "new_heavy_process");
    // A scan may catch the hog while it is still touching its 40 MiB: the
    // finding then carries what it held at that scan, from 30 MiB up. The
    // bound above leaves room for a sanitizer's shadow memory.
    EXPECT_GE((*finding)["memory_mb"].get<std::uint64_t>(), 30u);
    EXPECT_LE((*finding)["memory_mb"].get<std::uint64_t>(), 160u);
#if defined(_WIN32)
    EXPECT_EQ((*finding)["name"], "memory_hog.exe");
#else
    EXPECT_EQ((*finding)["name"], "memory_hog");
    // Every line carries the program; Linux knows only its path.
    EXPECT_TRUE((*finding)["program"]["path"].get<std::string>().ends_with("/Memory_Hog"))
        << (*finding)["program"];
    EXPECT_EQ((*finding)["program"]["description"], "");
#endif
}

TEST(VantrelWatch, EndsWithStatusZeroOnceItsReaderGoesAway) {
    // 600 scans of 100 ms: a minute, unless the tool notices its reader leave.
    auto watch = start_child("vantrel-watch", {"--interval-ms", "100", "--scans", "600"});
    ASSERT_GT(watch->pid(), 0);
    watch->close_stdout();
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
}

TEST(VantrelWatch, HelpNamesItselfInTheUsageLine) {
    for (const char* option : {"-h", "--help"}) {
        auto watch = start_child("vantrel-watch", {option});
        std::optional<std::string> line = watch->read_line();
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->starts_with("usage: vantrel-watch [-h | --help]")) << *line;
        EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
    }
}

struct UsageCase {
    std::vector<std::string> arguments;
};

class VantrelWatchUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(VantrelWatchUsage, BadOptionGetsUsageAndExitCodeTwo) {
    auto watch = start_child("vantrel-watch", GetParam().arguments, /*merge_stderr=*/true);
    bool usage = false;
    while (std::optional<std::string> line = watch->read_line()) {
        usage = usage || line->starts_with("usage: vantrel-watch");
    }
    EXPECT_TRUE(usage);
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 2);
}

INSTANTIATE_TEST_SUITE_P(Arguments, VantrelWatchUsage,
                         ::testing::Values(UsageCase{{"--bogus"}}, UsageCase{{"--scans", "x"}},
                                           UsageCase{{"--interval-ms"}}),
                         [](const auto& param_info) {
                             return "case" + std::to_string(param_info.index);
                         });

#if defined(_WIN32)
// Three helpers after the baseline, each with one window: an always-on-top
// click-through window, reported; an ordinary always-on-top window, and a
// click-through one shown for 400 ms only, never. Scans are 200 ms apart and
// more, so the brief one may be seen by two scans or three, but never for
// the 1.5 s an overlay must last.
TEST(VantrelWatch, ReportsAnOverlayWindowButNotATopmostOneNorABriefOne) {
    auto watch = start_child("vantrel-watch", {"--interval-ms", "200", "--scans", "100"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));
    auto overlay = start_child("window_owner", {"0", "overlay"});
    auto topmost = start_child("window_owner", {"0", "topmost"});
    auto brief = start_child("window_owner", {"0", "brief"});
    for (auto* owner : {overlay.get(), topmost.get(), brief.get()}) {
        std::optional<std::string> line;
        while ((line = owner->read_line()) && *line != "ready" && *line != "no window") {
        }
        if (!line || *line != "ready") {
            GTEST_SKIP() << "no X display: windows cannot be created";
        }
    }

    // Until the overlay is reported, then four scans more for the others.
    std::optional<Json> finding;
    std::vector<std::uint64_t> overlay_pids;
    int scans_after = 0;
    while (scans_after < 4) {
        std::optional<std::string> line = watch->read_line();
        ASSERT_TRUE(line) << "the watcher ended before reporting the overlay";
        if (line->starts_with("vantrel-watch: scan") && finding) {
            ++scans_after;
        }
        for (const Json& item : suspicious_in(*line)) {
            if (item["reason"] == "overlay_window") {
                overlay_pids.push_back(item["pid"].get<std::uint64_t>());
                if (item["pid"] == static_cast<std::uint64_t>(overlay->pid())) {
                    finding = item;
                }
            }
        }
    }
    EXPECT_EQ(std::count(overlay_pids.begin(), overlay_pids.end(), overlay->pid()), 1);
    EXPECT_EQ(std::count(overlay_pids.begin(), overlay_pids.end(), topmost->pid()), 0);
    EXPECT_EQ(std::count(overlay_pids.begin(), overlay_pids.end(), brief->pid()), 0);
    EXPECT_EQ((*finding)["name"], "window_owner.exe");
    // Its program comes with it, as with every finding.
    EXPECT_TRUE((*finding)["program"].is_object()) << *finding;
}
#endif

}  // namespace
}  // namespace vantrel
