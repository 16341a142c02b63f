// A process is its pid and its start time: on scripted readings, a pid that
// the system hands to a new process between two scans starts afresh in every
// rule, while a process whose start time cannot be read keeps its pid's.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/case_names.hpp"
#include "support/fake_machine.hpp"
#include "watch/scan.hpp"

// A namespace of its own: a unity build compiles this file with its siblings,
// which name their helpers alike.
namespace vantrel::process_identity_test {
namespace {

using testing::FakeMachine;
using testing::MiB;

constexpr std::uint64_t CLOCK = 1'760'000'000'000;
constexpr std::uint32_t PID = 7;

// One process as one scan lists it; its program's path follows its name.
struct Running {
    const char* name;
    std::optional<std::uint64_t> mib;         // nothing: cannot be measured
    std::optional<std::uint64_t> start_time;  // nothing: cannot be read
    bool hidden = false;                      // owns a window left out of capture
    bool overlay = false;                     // owns an overlay window (handle 0x70)
};

// What a finding about PID says, its program following its name.
struct Found {
    const char* name;
    std::uint64_t mib;
    std::uint64_t spikes;
    SuspicionReason reason;
};

struct Step {
    std::optional<Running> process;  // under PID; nothing: not running
    std::vector<Found> expected;
};

struct IdentityCase {
    const char* what;
    std::vector<Step> steps;  // the first is the baseline scan, 2 s apart
};

void PrintTo(const IdentityCase& c, std::ostream* out) {
    *out << c.what;
}

ProgramInfo program_named(const std::string& name) {
    ProgramInfo program;
    program.path = "C:\\Tools\\" + name + ".exe";
    return program;
}

WindowReading overlay_of(std::uint32_t pid) {
    WindowReading window;
    window.owner_pid = pid;
    window.handle = 0x70;
    window.visible = true;
    window.width = 400;
    window.height = 200;
    window.topmost = true;
    window.click_through = true;
    return window;
}

constexpr auto HEAVY = SuspicionReason::new_heavy_process;
constexpr auto SPIKES = SuspicionReason::frequent_spikes;
constexpr auto HIDDEN = SuspicionReason::hidden_from_capture;
constexpr auto OVERLAY = SuspicionReason::overlay_window;

const std::vector<IdentityCase> CASES = {
    {"a baseline process replaced by a heavy one is a new heavy process",
     {{Running{"editor", 40, 100}, {}},
      {Running{"editor", 40, 100}, {}},
      {Running{"assistant", 40, 250}, {{"assistant", 40, 0, HEAVY}}},
      {Running{"assistant", 40, 250}, {}}}},
    {"a reported process replaced by another heavy one is reported anew",
     {{std::nullopt, {}},
      {Running{"first", 40, 100}, {{"first", 40, 0, HEAVY}}},
      {Running{"second", 50, 300}, {{"second", 50, 0, HEAVY}}}}},
    // Two spikes of the old process would make a third one frequent.
    {"the spikes of the old process are not carried over",
     {{Running{"old", 10, 100}, {}},
      {Running{"old", 16, 100}, {}},
      {Running{"old", 22, 100}, {}},
      {Running{"light", 5, 200}, {}},
      {Running{"light", 11, 200}, {}},
      {Running{"light", 17, 200}, {}},
      {Running{"light", 23, 200}, {{"light", 23, 3, SPIKES}}}}},
    {"a process hidden from capture replaced by another is reported anew",
     {{Running{"first", 5, 100}, {}},
      {Running{"first", 5, 100, true}, {{"first", 5, 0, HIDDEN}}},
      {Running{"first", 5, 100, true}, {}},
      {Running{"second", 5, 200, true}, {{"second", 5, 0, HIDDEN}}}}},
    // The new process's window is first seen at the scan that lists it.
    {"an overlay's sighting is not carried over to the new process",
     {{Running{"first", 5, 100, false, true}, {}},
      {Running{"first", 5, 100, false, true}, {{"first", 5, 0, OVERLAY}}},
      {Running{"second", 5, 200, false, true}, {}},
      {Running{"second", 5, 200, false, true}, {{"second", 5, 0, OVERLAY}}}}},
    {"the same pid and start time is the same process",
     {{Running{"editor", 40, 100}, {}},
      {Running{"renamed", 40, 100}, {}},
      {Running{"renamed", 40, 100, true}, {{"renamed", 40, 0, HIDDEN}}}}},
    // The pid alone tells it apart, as before start times were read.
    {"a start time never read keeps the record of the pid",
     {{Running{"editor", 40, std::nullopt}, {}}, {Running{"assistant", 40, std::nullopt}, {}}}},
    {"a start time not read at one scan keeps the process and its reports",
     {{std::nullopt, {}},
      {Running{"tool", 40, 100, true}, {{"tool", 40, 0, HEAVY}, {"tool", 40, 0, HIDDEN}}},
      {Running{"tool", 40, std::nullopt, true}, {}},
      {Running{"tool", 40, 100, true}, {}}}},
    {"a start time not read at one scan keeps the known one, which a new process lacks",
     {{Running{"tool", 40, 100}, {}},
      {Running{"tool", 40, std::nullopt}, {}},
      {Running{"other", 40, 200}, {{"other", 40, 0, HEAVY}}}}},
    {"a record made without a start time takes the one read later",
     {{Running{"tool", 40, std::nullopt}, {}},
      {Running{"tool", 40, 100}, {}},
      {Running{"tool", 40, std::nullopt}, {}},
      {Running{"other", 40, 200}, {{"other", 40, 0, HEAVY}}}}},
    {"a process that cannot be measured is hidden once per life",
     {{Running{"first", std::nullopt, 100}, {}},
      {Running{"first", std::nullopt, 100, true}, {{"first", 0, 0, HIDDEN}}},
      {Running{"first", std::nullopt, 100, true}, {}},
      {Running{"second", std::nullopt, 200, true}, {{"second", 0, 0, HIDDEN}}}}},
    // As on Windows for a process that refuses to be opened.
    {"a process that can be neither measured nor dated is hidden once per pid",
     {{Running{"first", std::nullopt, std::nullopt}, {}},
      {Running{"first", std::nullopt, std::nullopt, true}, {{"first", 0, 0, HIDDEN}}},
      {Running{"second", std::nullopt, std::nullopt, true}, {}}}},
};

// Each case in every way the systems list: the start times and the working
// sets in the listing, the start times alone (the working sets measured), or
// both read with the measurement.
class ProcessIdentity
    : public ::testing::TestWithParam<std::tuple<IdentityCase, testing::ListingMode>> {};

TEST_P(ProcessIdentity, APidGivenToANewProcessStartsAfreshInEveryRule) {
    const auto& [c, listing] = GetParam();
    FakeMachine fake;
    fake.clock = CLOCK;
    fake.use(listing);
    WatchState state;
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
        const Step& step = c.steps[index];
        fake.processes.clear();
        fake.windows.clear();
        fake.hidden.clear();
        if (step.process) {
            const Running& process = *step.process;
            fake.processes.push_back(
                {PID, process.name,
                 process.mib ? std::optional(*process.mib * MiB) : std::nullopt});
            fake.lineage[PID] = {1, process.start_time};
            fake.programs[PID] = program_named(process.name);
            if (process.hidden) {
                fake.hidden.push_back(PID);
            }
            if (process.overlay) {
                fake.windows.push_back(overlay_of(PID));
            }
        }
        std::vector<SuspiciousProcess> expected;
        for (const Found& found : step.expected) {
            expected.push_back({PID, found.name, found.mib, found.spikes, found.reason, CLOCK,
                                program_named(found.name)});
        }
        EXPECT_EQ(run_scan(state, fake.machine()).suspicious, expected) << "scan " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessIdentity,
                         ::testing::Combine(::testing::ValuesIn(CASES),
                                            ::testing::ValuesIn(testing::LISTING_MODES)),
                         [](const auto& param_info) {
                             return testing::case_name_of(std::get<0>(param_info.param).what) +
                                    "_" + std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace vantrel::process_identity_test
