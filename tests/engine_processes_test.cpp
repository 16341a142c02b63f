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
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;
using testing::MiB;

constexpr std::uint32_t SELF = FakeMachine::SELF_PID;
constexpr std::uint64_t SELF_STARTED = 100;
const std::string HELPERS = "/usr/lib/webkit2gtk-4.1";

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
Listed engine_root(std::uint32_t pid, std::uint64_t start) {
    return {pid, SELF, start, 150, "/opt/runtime/browser_process", true};
}

const std::vector<EngineCase> CASES = {
    {"a heavy new process under the engine's root",
     {{200}, ""},
     {engine_root(200, 110),
      {201, 200, 150, 233, "/opt/runtime/renderer"},
      {202, 201, 160, 60, "/opt/runtime/utility"}},
     {},
     {}},
    {"the program's child that is not the engine's",
     {{200}, ""},
     {engine_root(200, 110), {300, SELF, 170, 80, "/usr/bin/browser"}},
     {},
     {300}},
    {"a parent pid of the engine's whose process started after the child",
     {{200}, ""},
     {engine_root(200, 110), {400, 200, 105, 80, "/usr/bin/older"}},
     {},
     {400}},
    {"a parent pid of the engine's with no known start time",
     {{200}, ""},
     {engine_root(200, 110), {500, 200, std::nullopt, 80, "/usr/bin/unknown"}},
     {},
     {500}},
    {"windows hidden from capture of the engine's processes and of the program's other child",
     {{200}, ""},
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
     {{777}, ""},
     {{300, SELF, 170, 80, "/usr/bin/browser"}},
     {},
     {300}},
    {"WebKit's helpers started by the program, and what they start",
     {{}, HELPERS},
     {{210, SELF, 120, 233, HELPERS + "/WebKitWebProcess"},
      {211, 210, 130, 50, "/usr/bin/anything"},
      {212, SELF, 125, 50, HELPERS + "-evil/WebKitWebProcess"},
      {213, 1, 126, 50, HELPERS + "/WebKitWebProcess"},
      {300, SELF, 170, 80, "/usr/bin/browser"},
      {301, 300, 180, 50, HELPERS + "/WebKitNetworkProcess"}},
     {210},
     {212, 213, 300}},
    {"a helper whose parent pid names the program but that started before it",
     {{}, HELPERS},
     {{220, SELF, 90, 233, HELPERS + "/WebKitWebProcess"}},
     {},
     {220}},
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

}  // namespace
}  // namespace vantrel
