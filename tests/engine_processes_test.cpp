// The window's own processes on scripted readings: the own process and the
// engine's, which no rule reports, and the program's other children, which
// every rule watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fake_machine.hpp"
#include "watch/engine_set.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;
using testing::MiB;

constexpr std::uint32_t SELF = FakeMachine::SELF_PID;
constexpr std::uint64_t SELF_STARTED = 100;
const std::string HELPERS = "/usr/lib/webkit2gtk-4.1";
// The WebView2 runtime's folder, as the system writes it.
const std::string RUNTIME =
    R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91)";
const std::string WEBVIEW2 = RUNTIME + R"(\msedgewebview2.exe)";
const std::string PERSONS_BROWSER =
    R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)";

struct Listed {
    std::uint32_t pid;
    std::uint32_t parent;
    std::optional<std::uint64_t> start;
    std::uint64_t mib;
    std::string path;
    bool in_baseline = false;  // running and measured at the first scan already
};

struct EngineCase {
    const char* what;
    EngineProcesses engine;
    std::vector<Listed> processes;
    std::vector<std::uint32_t> hidden;  // windows hidden from capture
    std::vector<std::uint32_t> reported;
};

void PrintTo(const EngineCase& c, std::ostream* out) {
    *out << c.what;
}

// Started by the program before the watch: its engine's browser process on
// Windows, or a WebKit web process on Linux.
Listed engine_root(std::uint32_t pid, std::uint64_t start,
                   std::string path = "/opt/runtime/browser_process") {
    return {pid, SELF, start, 150, std::move(path), true};
}

EngineProcesses roots(std::vector<ProcessKey> keys) {
    EngineProcesses engine;
    engine.roots = std::move(keys);
    return engine;
}

// WebKitGTK's processes: those of its helper folder that the program starts.
EngineProcesses webkit() {
    EngineProcesses engine;
    engine.helper_folder = HELPERS;
    return engine;
}

// WebView2's: the browser process it named, and those of the runtime's folder
// kept from the last engine, or before the first one those named as the
// runtime's executable.
EngineProcesses webview2(std::vector<ProcessKey> keys, std::string folder) {
    EngineProcesses engine = roots(std::move(keys));
    engine.helper_folder = std::move(folder);
    engine.paths = PathRules::windows;
    return engine;
}
EngineProcesses webview2_before_start() {
    EngineProcesses engine;
    engine.helper_file_name = "msedgewebview2.exe";
    engine.paths = PathRules::windows;
    return engine;
}

const std::vector<EngineCase> CASES = {
    {"a heavy new process under the engine's root",
     roots({{200, 110}}),
     {engine_root(200, 110),
      {201, 200, 150, 233, "/opt/runtime/renderer"},
      {202, 201, 160, 60, "/opt/runtime/utility"}},
     {},
     {}},
    {"a root known by its pid alone",
     roots({{200, std::nullopt}}),
     {engine_root(200, 110), {201, 200, 150, 233, "/opt/runtime/renderer"}},
     {},
     {}},
    {"the program's child that is not the engine's",
     roots({{200, 110}}),
     {engine_root(200, 110), {300, SELF, 170, 80, "/usr/bin/browser"}},
     {},
     {300}},
    {"a parent pid of the engine's whose process started after the child",
     roots({{200, 110}}),
     {engine_root(200, 110), {400, 200, 105, 80, "/usr/bin/older"}},
     {},
     {400}},
    {"a parent pid of the engine's with no known start time",
     roots({{200, 110}}),
     {engine_root(200, 110), {500, 200, std::nullopt, 80, "/usr/bin/unknown"}},
     {},
     {500}},
    {"windows hidden from capture of the engine's processes and of the program's other child",
     roots({{200, 110}}),
     {engine_root(200, 110),
      {201, 200, 150, 20, "/opt/runtime/renderer", true},
      {300, SELF, 170, 20, "/usr/bin/browser", true}},
     {200, 201, 300},
     {300}},
    {"the own process, new, heavy and hidden from capture",
     {},
     {{SELF, 1, SELF_STARTED, 300, "/opt/kestrova/kestrova"}},
     {SELF},
     {}},
    {"a root that is not running",
     roots({{777, 110}}),
     {{300, SELF, 170, 80, "/usr/bin/browser"}},
     {},
     {300}},
    {"a dead root's pid given to another program, and what that one starts",
     webview2({{200, 110}}, RUNTIME),
     {{200, 1, 300, 80, R"(C:\Tools\assistant.exe)"},
      {201, 200, 310, 80, R"(C:\Tools\assistant_helper.exe)"}},
     {200},
     {200, 201}},
    {"WebKit's helpers started by the program, and what they start",
     webkit(),
     {{210, SELF, 120, 233, HELPERS + "/WebKitWebProcess"},
      {211, 210, 130, 50, "/usr/bin/anything"},
      {212, SELF, 125, 50, HELPERS + "-evil/WebKitWebProcess"},
      {213, 1, 126, 50, HELPERS + "/WebKitWebProcess"},
      {214, SELF, 127, 50, "/usr/lib/WebKit2gtk-4.1/WebKitWebProcess"},
      {300, SELF, 170, 80, "/usr/bin/browser"},
      {301, 300, 180, 50, HELPERS + "/WebKitNetworkProcess"}},
     {210},
     {212, 213, 214, 300}},
    {"a helper whose parent pid names the program but that started before it",
     webkit(),
     {{220, SELF, 90, 233, HELPERS + "/WebKitWebProcess"}},
     {},
     {220}},
    {"an engine created again: its new browser process before it is named",
     webview2({{200, 110}}, RUNTIME),
     {{250, SELF, 180, 150, WEBVIEW2},
      {251, 250, 190, 233, WEBVIEW2},
      {252, 250, 195, 60, WEBVIEW2},
      {300, SELF, 170, 80, PERSONS_BROWSER}},
     {250, 251},
     {300}},
    {"the runtime's folder in any case and either separator, whole names only",
     webview2({{200, 110}}, RUNTIME + "\\"),
     {engine_root(200, 110, WEBVIEW2),
      {260, SELF, 150, 233,
       R"(c:/program files (x86)/microsoft/edgewebview/application/120.0.2210.91/MSEdgeWebView2.exe)"},
      {261, SELF, 151, 60, RUNTIME + R"(-evil\msedgewebview2.exe)"},
      {262, 1, 152, 60, WEBVIEW2},
      {263, SELF, 153, 60, R"(C:\Other\msedgewebview2.exe)"},
      // Below a child of the program's that is not the engine's, still its descendant.
      {264, 263, 154, 60, WEBVIEW2}},
     {},
     {261, 262, 263}},
    {"before the first engine: the runtime's executable by its name",
     webview2_before_start(),
     {{270, SELF, 120, 150, RUNTIME + R"(\MSEdgeWebView2.EXE)"},
      {271, 270, 130, 233, R"(C:\anywhere\renderer.exe)"},
      {272, SELF, 125, 60, R"(C:\Tools\msedgewebview2.exe.bak)"},
      {273, 1, 126, 60, WEBVIEW2},
      {300, SELF, 170, 80, PERSONS_BROWSER}},
     {271},
     {272, 273, 300}},
};

// Every case also lists a process that the engine has nothing to do with.
constexpr std::uint32_t BYSTANDER = 700;

class EngineProcessesRule
    : public ::testing::TestWithParam<std::tuple<EngineCase, bool /* start times listed */>> {};

TEST_P(EngineProcessesRule, ReportsEverythingButTheOwnProcessAndTheEngines) {
    const auto& [c, listed] = GetParam();
    FakeMachine fake;
    fake.start_times_listed = listed;
    fake.engine = c.engine;
    fake.lineage[SELF] = {1, SELF_STARTED};
    fake.lineage[BYSTANDER] = {1, 50};
    fake.set(BYSTANDER, 10 * MiB);
    for (const Listed& process : c.processes) {
        fake.lineage[process.pid] = {process.parent, process.start};
        fake.programs[process.pid].path = process.path;
        if (process.in_baseline) {
            fake.set(process.pid, process.mib * MiB);
        }
    }
    WatchState state;
    ASSERT_TRUE(run_scan(state, fake.machine()).suspicious.empty()) << "baseline";

    for (const Listed& process : c.processes) {
        fake.set(process.pid, process.mib * MiB);
    }
    fake.hidden = c.hidden;
    std::vector<std::uint32_t> reported;
    for (const SuspiciousProcess& found : run_scan(state, fake.machine()).suspicious) {
        reported.push_back(found.pid);
        EXPECT_EQ(found.program, fake.programs[found.pid]) << found.pid;
    }
    std::sort(reported.begin(), reported.end());
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    EXPECT_EQ(reported, c.reported);

    // A later scan reads no path again: each was read once for the process's life.
    run_scan(state, fake.machine());
    for (const auto& [pid, reads] : fake.path_reads) {
        EXPECT_EQ(reads, 1) << "executable path of " << pid;
    }
    // Nothing is read for a process outside the engine's and the program's trees,
    // and programs only for what was reported.
    EXPECT_FALSE(fake.start_time_reads.contains(BYSTANDER));
    EXPECT_FALSE(fake.path_reads.contains(BYSTANDER));
    for (const auto& [pid, reads] : fake.program_reads) {
        EXPECT_TRUE(std::binary_search(c.reported.begin(), c.reported.end(), pid)) << pid;
    }
    if (listed) {
        // Only where the listing had none.
        for (const auto& [pid, reads] : fake.start_time_reads) {
            EXPECT_EQ(fake.lineage[pid].start_time, std::nullopt) << "start time of " << pid;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineProcessesRule,
                         ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Bool()));

// A web process read between fork and exec still runs the program's own
// executable, or the sandbox's: it is the engine's once it has executed
// WebKit's, with the same pid and start time.
TEST(EngineProcesses, AChildThatExecutesAHelperIsCheckedAgain) {
    struct Before {
        const char* name;
        const char* path;
    };
    for (const Before& before :
         {Before{"kestrova", "/opt/kestrova/kestrova"}, Before{"bwrap", "/usr/bin/bwrap"}}) {
        SCOPED_TRACE(before.name);
        constexpr std::uint32_t CHILD = 230;
        FakeMachine fake;
        fake.engine = webkit();
        fake.lineage[SELF] = {1, SELF_STARTED};
        WatchState state;
        run_scan(state, fake.machine());  // the baseline

        fake.lineage[CHILD] = {SELF, 140};
        fake.set(CHILD, 5 * MiB);
        fake.processes.back().name = before.name;
        fake.programs[CHILD].path = before.path;
        EXPECT_TRUE(run_scan(state, fake.machine()).suspicious.empty());

        fake.processes.back().name = "webkitwebprocess";
        fake.programs[CHILD].path = HELPERS + "/WebKitWebProcess";
        fake.set(CHILD, 233 * MiB);
        EXPECT_TRUE(run_scan(state, fake.machine()).suspicious.empty())
            << "the web process is reported";
        run_scan(state, fake.machine());
        EXPECT_EQ(fake.path_reads[CHILD], 2) << "read once per name";
    }
}

TEST(EngineProcesses, TheFolderOfAnExecutable) {
    struct Case {
        std::string path;
        PathRules rules;
        std::string folder;
    };
    for (const Case& c : {
             Case{WEBVIEW2, PathRules::windows, RUNTIME},
             Case{R"(Z:\tmp\\memory_hog.exe)", PathRules::windows, R"(Z:\tmp)"},
             Case{"C:/Tools/app.exe", PathRules::windows, "C:/Tools"},
             Case{HELPERS + "/WebKitWebProcess", PathRules::posix, HELPERS},
             Case{R"(/opt/a\b)", PathRules::posix, "/opt"},
             Case{"app.exe", PathRules::windows, ""},
             Case{"", PathRules::posix, ""},
             Case{"/init", PathRules::posix, ""},
         }) {
        EXPECT_EQ(executable_folder(c.path, c.rules), c.folder) << c.path;
    }
}

}  // namespace
}  // namespace vantrel
