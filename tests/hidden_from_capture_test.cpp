// The rule for processes whose windows screen capture leaves out, on
// scripted readings: scan after scan, what each one reports.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "support/fake_machine.hpp"
#include "watch/scan.hpp"

// A namespace of its own: a unity build compiles this file with its siblings,
// which name their helpers alike.
namespace vantrel::hidden_from_capture_test {
namespace {

using testing::FakeMachine;
using testing::MiB;

constexpr auto HIDDEN = SuspicionReason::hidden_from_capture;
constexpr std::uint64_t CLOCK = 1'760'000'000'000;

// What one scan sees, and what it must report.
struct Step {
    std::vector<FakeMachine::Process> processes;  // in snapshot order
    std::vector<std::uint32_t> hidden;            // what the window reading lists
    std::vector<SuspiciousProcess> expected;
    bool refused = false;      // the snapshot is refused
    bool reset_first = false;  // a new watch begins before this scan
};

struct HiddenCase {
    const char* what;
    std::vector<Step> steps;  // the first is the baseline scan
};

void PrintTo(const HiddenCase& c, std::ostream* out) {
    *out << c.what;
}

FakeMachine::Process running(std::uint32_t pid, std::optional<std::uint64_t> mib) {
    return {pid, "p" + std::to_string(pid) + ".exe",
            mib ? std::optional<std::uint64_t>(*mib * MiB) : std::nullopt};
}

SuspiciousProcess found(std::uint32_t pid, std::uint64_t memory_mb, std::uint64_t spikes,
                        SuspicionReason reason = HIDDEN) {
    return {pid, "p" + std::to_string(pid) + ".exe", memory_mb, spikes, reason, CLOCK, {}};
}

class HiddenFromCapture : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenFromCapture, ReportsEachOwnerOncePerWatchAfterTheMemoryRecords) {
    FakeMachine fake;
    fake.clock = CLOCK;
    WatchState state;
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        if (step.reset_first) {
            reset(state);
        }
        fake.processes = step.processes;
        fake.hidden = step.hidden;
        fake.refuse_snapshot = step.refused;
        EXPECT_EQ(run_scan(state, fake.machine()).suspicious, step.expected) << "scan " << index;
    }
}

const std::vector<FakeMachine::Process> LIGHT_10 = {running(10, 5)};

INSTANTIATE_TEST_SUITE_P(
    Scans, HiddenFromCapture,
    ::testing::Values(
        HiddenCase{
            "in the baseline and hides later",
            {{LIGHT_10, {}, {}}, {LIGHT_10, {}, {}}, {{running(10, 6)}, {10}, {found(10, 6, 0)}}}},
        // The baseline scan reports nothing, a tool started before the watch is
        // reported by the scan after it.
        HiddenCase{
            "hidden from the start",
            {{LIGHT_10, {10}, {}}, {LIGHT_10, {10}, {found(10, 5, 0)}}, {LIGHT_10, {10}, {}}}},
        HiddenCase{"new, reported once over many scans",
                   {{{}, {}, {}},
                    {{running(20, 1)}, {20}, {found(20, 1, 0)}},
                    {{running(20, 1)}, {20}, {}},
                    {{running(20, 2)}, {20}, {}},
                    {{running(20, 1)}, {20}, {}},
                    {{running(20, 1)}, {20}, {}}}},
        HiddenCase{"shown again and hidden again, once",
                   {{LIGHT_10, {}, {}},
                    {LIGHT_10, {10}, {found(10, 5, 0)}},
                    {LIGHT_10, {}, {}},
                    {LIGHT_10, {10}, {}}}},
        // 30 is new and heavy and hidden, 31 hidden only; the reading lists
        // them in its own order, the records follow the snapshot's.
        HiddenCase{"heavy and hidden in one scan",
                   {{{}, {}, {}},
                    {{running(31, 1), running(30, 40)},
                     {30, 31},
                     {found(30, 40, 0, SuspicionReason::new_heavy_process), found(31, 1, 0),
                      found(30, 40, 0)}}}},
        HiddenCase{
            "reported for hiding, then for its memory",
            {{{running(10, 100)}, {}, {}},
             {{running(10, 100)}, {10}, {found(10, 100, 0)}},
             {{running(10, 106)}, {10}, {}},
             {{running(10, 112)}, {10}, {}},
             {{running(10, 118)}, {10}, {found(10, 118, 3, SuspicionReason::frequent_spikes)}}}},
        HiddenCase{"not measured now: 0 memory and 0 spikes",
                   {{{running(10, 50)}, {}, {}},
                    {{running(10, 57)}, {}, {}},
                    {{running(10, std::nullopt)}, {10}, {found(10, 0, 0)}}}},
        HiddenCase{
            "the own process, never",
            {{{}, {}, {}}, {{}, {FakeMachine::SELF_PID}, {}}, {{}, {FakeMachine::SELF_PID}, {}}}},
        HiddenCase{"a pid the snapshot does not hold", {{{}, {}, {}}, {LIGHT_10, {77}, {}}}},
        HiddenCase{"a refused snapshot reports and marks nothing",
                   {{LIGHT_10, {}, {}},
                    {LIGHT_10, {10}, {}, true},
                    {LIGHT_10, {10}, {found(10, 5, 0)}},
                    {LIGHT_10, {10}, {}, true},
                    {LIGHT_10, {10}, {}}}},
        HiddenCase{"gone and back is another process",
                   {{LIGHT_10, {}, {}},
                    {LIGHT_10, {10}, {found(10, 5, 0)}},
                    {{}, {}, {}},
                    {LIGHT_10, {10}, {found(10, 5, 0)}}}},
        HiddenCase{"a new watch reports it again after its baseline",
                   {{LIGHT_10, {}, {}},
                    {LIGHT_10, {10}, {found(10, 5, 0)}},
                    {LIGHT_10, {10}, {}, false, true},
                    {LIGHT_10, {10}, {found(10, 5, 0)}}}}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

}  // namespace
}  // namespace vantrel::hidden_from_capture_test
