/*
 * Drives the scan step against a scripted fake machine and checks what it reports and what it
 * stores in the shared watch state. The fixture keeps one WatchState across calls to run_scan, so
 * each test is a sequence of scans. The first good scan takes a baseline. Later scans add samples
 * and count rises of more than 5 MiB as spikes. They report a process as frequently spiking, new
 * and heavy, or rhythmic, with that order deciding the reason when several match. Display lists
 * are compared scan to scan apart from processes, so a refused snapshot or an unknown list affects
 * only its own part.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "support/fake_machine.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;
using testing::MiB;

// Display names for the comparison cases; comparison is exact, as the case-change case shows.
const std::string D1 = "\\\\.\\DISPLAY1";
const std::string D2 = "\\\\.\\DISPLAY2";
const std::string D3 = "\\\\.\\DISPLAY3";

class ScanTest : public ::testing::Test {
  protected:
    // Every call shares the fixture's state, so the first call in a test is the baseline scan and
    // later calls build on its records.
    ScanResult scan() { return run_scan(state, fake.machine()); }

    // Sets one process's reading and scans; returns its report, if any.
    std::optional<SuspiciousProcess> scan_with(std::uint32_t pid, std::uint64_t working_set) {
        fake.set(pid, working_set);
        // Only the first report for this pid is returned; reports about other processes in the
        // same scan are ignored.
        for (const SuspiciousProcess& found : scan().suspicious) {
            if (found.pid == pid) {
                return found;
            }
        }
        return std::nullopt;
    }

    // The history of the process under this pid; the test fails without one.
    const ProcessHistory& history(std::uint32_t pid) {
        const ProcessHistory* found = testing::history_of(state, pid);
        // A missing record is a non-fatal failure, and returning a static empty record keeps the
        // reference valid so the test can go on to report further mismatches.
        if (found == nullptr) {
            ADD_FAILURE() << "no history of " << pid;
            static const ProcessHistory none;
            return none;
        }
        return *found;
    }

    FakeMachine fake;
    WatchState state;
};

TEST_F(ScanTest, BaselineScanReportsNothingAndMarksEveryRecord) {
    fake.set(10, 500 * MiB);  // heavy, but already running
    fake.set(11, 1 * MiB);
    fake.set(12, std::nullopt);  // cannot be measured
    fake.displays = {"\\\\.\\DISPLAY1"};

    ScanResult result = scan();

    EXPECT_TRUE(result.suspicious.empty());
    EXPECT_TRUE(result.monitor_changes.empty());
    // The process and display baselines are flagged separately, because later tests show either
    // part can be left untaken on its own.
    EXPECT_TRUE(state.process_baseline_taken);
    EXPECT_TRUE(state.monitor_baseline_taken);
    EXPECT_EQ(state.known_monitors, fake.displays);
    ASSERT_EQ(state.process_history.size(), 2u);  // the unmeasured one has no record
    // A process set by pid alone gets the name p<pid>.exe from the fake, as this expectation
    // shows.
    const ProcessHistory& heavy = history(10);
    EXPECT_TRUE(heavy.in_baseline);
    EXPECT_EQ(heavy.name, "p10.exe");
    // A new record leaves its first scan with the reading twice.
    EXPECT_EQ(std::vector<std::uint64_t>(heavy.samples.begin(), heavy.samples.end()),
              (std::vector<std::uint64_t>{500 * MiB, 500 * MiB}));
    EXPECT_EQ(heavy.spike_count, 0u);
}

struct HeavyCase {
    std::uint64_t working_set;
    bool reported;
    std::uint64_t memory_mb;
};

class NewHeavyThreshold : public ScanTest, public ::testing::WithParamInterface<HeavyCase> {};

TEST_P(NewHeavyThreshold, NewProcessIsReportedFromThirtyMiB) {
    scan();  // baseline without the process
    // A fixed clock value, so the report's timestamp can be checked exactly.
    fake.clock = 1'765'000'000'123;
    std::optional<SuspiciousProcess> found = scan_with(42, GetParam().working_set);
    ASSERT_EQ(found.has_value(), GetParam().reported);
    if (found) {
        // A new heavy process is reported with zero spikes, since its first reading has nothing to
        // rise from.
        EXPECT_EQ(*found, (SuspiciousProcess{42,
                                             "p42.exe",
                                             GetParam().memory_mb,
                                             0,
                                             SuspicionReason::new_heavy_process,
                                             1'765'000'000'123,
                                             {}}));
        // Reporting marks the record as reported, and a process first seen after the baseline is
        // not in_baseline.
        EXPECT_TRUE(history(42).reported);
        EXPECT_FALSE(history(42).in_baseline);
    }
}

// 31,457,280 bytes is exactly 30 MiB and is reported, while one byte less is not. memory_mb rounds
// down, so 32,505,855 bytes, one byte short of 31 MiB, still reports 30.
INSTANTIATE_TEST_SUITE_P(Bytes, NewHeavyThreshold,
                         ::testing::Values(HeavyCase{31'457'280, true, 30},
                                           HeavyCase{31'457'279, false, 0},
                                           HeavyCase{32'505'855, true, 30},
                                           HeavyCase{32'505'856, true, 31},
                                           HeavyCase{40 * MiB, true, 40}));

struct SpikeCase {
    std::int64_t rise;
    std::uint64_t spikes;
};

class SpikeThreshold : public ScanTest, public ::testing::WithParamInterface<SpikeCase> {};

TEST_P(SpikeThreshold, OnlyARiseOfMoreThanFiveMiBIsASpike) {
    const std::uint64_t start = 200 * MiB;
    // This first call is the baseline scan, so the process is not new and only the rise can
    // matter.
    scan_with(7, start);
    // The rise is signed so that falls can be expressed; the largest fall, 200 MiB, lands exactly
    // on 0.
    scan_with(7, static_cast<std::uint64_t>(static_cast<std::int64_t>(start) + GetParam().rise));
    EXPECT_EQ(history(7).spike_count, GetParam().spikes);
}

// 5,242,880 bytes is exactly 5 MiB: a rise of that much is not a spike, and one byte more is.
INSTANTIATE_TEST_SUITE_P(Bytes, SpikeThreshold,
                         ::testing::Values(SpikeCase{5'242'880, 0}, SpikeCase{5'242'881, 1},
                                           SpikeCase{0, 0},
                                           // A fall, however large, is never a spike.
                                           SpikeCase{-150 * static_cast<std::int64_t>(MiB), 0},
                                           SpikeCase{-200 * static_cast<std::int64_t>(MiB), 0}));

TEST_F(ScanTest, TwoUnevenSpikesAreNotRhythmicAndTheThirdIsFrequent) {
    // The baseline stores 100 MiB twice, so the intervals start with 0, and the next two rises of
    // 6 MiB are spikes.
    EXPECT_FALSE(scan_with(5, 100 * MiB));
    EXPECT_FALSE(scan_with(5, 106 * MiB));
    EXPECT_FALSE(scan_with(5, 112 * MiB));  // intervals 0, 6, 6 MiB: cv ~0.71
    const ProcessHistory& recorded = history(5);
    EXPECT_EQ(std::vector<std::uint64_t>(recorded.samples.begin(), recorded.samples.end()),
              (std::vector<std::uint64_t>{100 * MiB, 100 * MiB, 106 * MiB, 112 * MiB}));
    EXPECT_EQ(recorded.spike_count, 2u);

    // The third spike is reported as frequent_spikes and carries the reading in whole MiB.
    std::optional<SuspiciousProcess> found = scan_with(5, 118 * MiB);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, SuspicionReason::frequent_spikes);
    EXPECT_EQ(found->spike_count, 3u);
    EXPECT_EQ(found->memory_mb, 118u);
}

TEST_F(ScanTest, TwoSpikesThenFlatIsRhythmicOnceTheSpikesLeaveTheWindow) {
    scan_with(5, 100 * MiB);
    scan_with(5, 106 * MiB);
    scan_with(5, 112 * MiB);
    // The window holds 30 samples; the two spike intervals leave it only
    // when every sample is 112 MiB: 29 more scans.
    for (int i = 1; i < 29; ++i) {
        // Up to 28 flat scans the window still holds an earlier, lower sample, so at least one 6
        // MiB interval among the zeros keeps the cv far above 0.4.
        ASSERT_FALSE(scan_with(5, 112 * MiB)) << "flat scan " << i;
    }
    // After 29 flat scans the oldest three samples (100, 100, 106) are pushed out and all 30 are
    // 112 MiB. Every interval is then 0, which counts as rhythmic, while the record keeps its two
    // spikes.
    std::optional<SuspiciousProcess> found = scan_with(5, 112 * MiB);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, SuspicionReason::rhythmic_pattern);
    EXPECT_EQ(found->spike_count, 2u);
    EXPECT_FALSE(scan_with(5, 112 * MiB));  // reported once
}

struct GrowthCase {
    int even_steps;  // rises of exactly 5 MiB (no spike) before the two spikes
    bool rhythmic;
};

class SteadyGrowth : public ScanTest, public ::testing::WithParamInterface<GrowthCase> {};

TEST_P(SteadyGrowth, TwoSpikesInASteadyClimbAreRhythmic) {
    std::uint64_t memory = 100 * MiB;
    // The first call is the baseline and stores 100 MiB twice, which gives the leading 0 interval.
    scan_with(9, memory);
    for (int i = 0; i < GetParam().even_steps; ++i) {
        memory += 5 * MiB;
        // Rises of exactly 5 MiB are not spikes. At the seventh step the intervals (0 and seven of
        // 5 MiB) give cv about 0.38, below the limit, yet nothing is reported: a rhythmic window
        // without spikes is not reported.
        ASSERT_FALSE(scan_with(9, memory));
    }
    memory += 5 * MiB + 1;
    ASSERT_FALSE(scan_with(9, memory));  // one spike: no rhythm test yet
    memory += 5 * MiB + 1;
    std::optional<SuspiciousProcess> found = scan_with(9, memory);
    EXPECT_EQ(found.has_value(), GetParam().rhythmic);
    if (found) {
        EXPECT_EQ(found->reason, SuspicionReason::rhythmic_pattern);
    }
}

// With 7 even steps the intervals are 0, then nine of ~5 MiB: cv ~0.33.
// With 3 the leading 0 weighs more: cv ~0.45.
INSTANTIATE_TEST_SUITE_P(Steps, SteadyGrowth,
                         ::testing::Values(GrowthCase{7, true}, GrowthCase{3, false}));

// When more than one rule matches in the same scan, the earlier rule gives the reason.
struct RuleOrderCase {
    const char* what;
    bool in_baseline;
    std::vector<std::uint64_t> readings;  // one per scan; only the last one reports
    SuspicionReason reason;
};

class RuleOrder : public ScanTest, public ::testing::WithParamInterface<RuleOrderCase> {};

TEST_P(RuleOrder, FirstMatchingRuleGivesTheReason) {
    const RuleOrderCase& c = GetParam();
    // A process meant to be new needs a baseline scan without it first; otherwise the first
    // scan_with below takes it into the baseline.
    if (!c.in_baseline) {
        scan();
    }
    for (std::size_t i = 0; i + 1 < c.readings.size(); ++i) {
        // Every reading but the last must leave the process unreported, so the final report shows
        // which rule wins when several match at once.
        ASSERT_FALSE(scan_with(13, c.readings[i])) << "scan " << i;
    }
    std::optional<SuspiciousProcess> found = scan_with(13, c.readings.back());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, c.reason);
}

// 25 and 20 MiB alternating, then two spikes of 5 MiB + 1 byte: every interval
// 5 MiB but the first (0), cv ~0.33, and the last reading is past 30 MiB.
const std::vector<std::uint64_t> RHYTHMIC_TO_HEAVY = {25 * MiB,     20 * MiB,    25 * MiB, 20 * MiB,
                                                      25 * MiB,     20 * MiB,    25 * MiB, 20 * MiB,
                                                      25 * MiB + 1, 30 * MiB + 2};

// In the spikes-before-heavy case the rises of 6, 6 and 9 MiB put the third spike on 31 MiB, past
// the new-process threshold, and frequent_spikes still wins. In RHYTHMIC_TO_HEAVY the 5 MiB steps
// are not spikes. Only the last two rises of 5 MiB + 1 byte are spikes, and the second of them
// arrives with 30 MiB + 2 bytes.
INSTANTIATE_TEST_SUITE_P(Rules, RuleOrder,
                         ::testing::Values(
                             // Third spike and 31 MiB in the same scan of a new process.
                             RuleOrderCase{"spikes before heavy",
                                           false,
                                           {10 * MiB, 16 * MiB, 22 * MiB, 31 * MiB},
                                           SuspicionReason::frequent_spikes},
                             RuleOrderCase{"heavy before rhythm", false, RHYTHMIC_TO_HEAVY,
                                           SuspicionReason::new_heavy_process},
                             // The same readings are rhythmic when the process is not new.
                             RuleOrderCase{"rhythm when not new", true, RHYTHMIC_TO_HEAVY,
                                           SuspicionReason::rhythmic_pattern}),
                         [](const auto& param_info) {
                             // Test names are the label with spaces removed, since gtest test
                             // names may not contain spaces.
                             std::string name = param_info.param.what;
                             std::erase(name, ' ');
                             return name;
                         });

// Scans one process with a spike each time and returns the spike counts at
// which it was reported, with the reasons.
std::vector<std::pair<std::uint64_t, SuspicionReason>> reports_over_spikes(FakeMachine& fake,
                                                                           WatchState& state,
                                                                           std::uint64_t first,
                                                                           int spikes) {
    std::vector<std::pair<std::uint64_t, SuspicionReason>> reports;
    std::uint64_t memory = first;
    // spikes + 1 scans: the first sets the starting reading, and each later one rises 6 MiB, so
    // every later scan is one spike.
    for (int i = 0; i <= spikes; ++i) {
        fake.set(3, memory);
        // Every report of the scan is kept, paired with the spike count the report carries at that
        // moment.
        for (const SuspiciousProcess& found : run_scan(state, fake.machine()).suspicious) {
            reports.emplace_back(found.spike_count, found.reason);
        }
        memory += 6 * MiB;
    }
    return reports;
}

TEST_F(ScanTest, ReportedProcessIsReportedAgainAfterEightMoreSpikes) {
    // In a fresh state the first scan is the baseline, so the process is not new. Reports come at
    // spike counts 3, 11 and 19, each eight spikes after the one before.
    auto reports = reports_over_spikes(fake, state, 50 * MiB, 20);  // in the baseline
    EXPECT_EQ(reports, (std::vector<std::pair<std::uint64_t, SuspicionReason>>{
                           {3, SuspicionReason::frequent_spikes},
                           {11, SuspicionReason::frequent_spikes},
                           {19, SuspicionReason::frequent_spikes}}));
}

TEST_F(ScanTest, NewHeavyProcessIsReportedAgainAtItsEighthSpike) {
    scan();  // baseline without it
    // Here the process is new at 40 MiB and reported at once with 0 spikes. The next report waits
    // for spike 8, eight after that report, instead of coming at spike 3.
    auto reports = reports_over_spikes(fake, state, 40 * MiB, 9);
    EXPECT_EQ(reports,
              (std::vector<std::pair<std::uint64_t, SuspicionReason>>{
                  {0, SuspicionReason::new_heavy_process}, {8, SuspicionReason::frequent_spikes}}));
}

TEST_F(ScanTest, GoneProcessLosesItsRecordAndComesBackAsNew) {
    scan();
    ASSERT_TRUE(scan_with(20, 40 * MiB));
    fake.remove(20);
    // A pid missing from a good snapshot loses its record, so when it returns it is judged as a
    // new process again.
    scan();
    EXPECT_FALSE(testing::history_of(state, 20));
    std::optional<SuspiciousProcess> again = scan_with(20, 40 * MiB);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->reason, SuspicionReason::new_heavy_process);
}

// Without start times (the scripted listing gives none here) a process is
// told apart by its pid alone; with them, see process_identity_test.cpp.
TEST_F(ScanTest, PidReusedWithoutStartTimesContinuesTheOldRecord) {
    fake.processes = {{30, "old.exe", 10 * MiB}};
    scan();
    // The reading rises 6 MiB under the same pid, which adds a spike to the old record instead of
    // starting a new one.
    fake.processes = {{30, "New.exe", 10 * MiB + 6 * MiB}};
    scan();
    const ProcessHistory& recorded = history(30);
    EXPECT_EQ(recorded.name, "old.exe");
    EXPECT_TRUE(recorded.in_baseline);
    EXPECT_EQ(recorded.spike_count, 1u);
}

TEST_F(ScanTest, ReportCarriesTheSnapshotNameNotTheStoredOne) {
    fake.processes = {{31, "first.exe", 100 * MiB}};
    scan();
    // Three rises of 10 MiB after the baseline; the third spike, at 130 MiB, produces the one
    // report.
    for (std::uint64_t mb : {110, 120, 130}) {
        fake.processes = {{31, "second.exe", mb * MiB}};
        ScanResult result = scan();
        if (mb == 130) {
            ASSERT_EQ(result.suspicious.size(), 1u);
            EXPECT_EQ(result.suspicious[0].name, "second.exe");
        }
    }
}

TEST_F(ScanTest, UnmeasuredProcessKeepsItsRecordUnchanged) {
    // The baseline reading is stored twice and 120 MiB is added: three samples and one spike
    // before the unmeasured scan.
    scan_with(8, 100 * MiB);
    scan_with(8, 120 * MiB);
    fake.set(8, std::nullopt);
    scan();
    const ProcessHistory& recorded = history(8);
    EXPECT_EQ(recorded.samples.size(), 3u);
    EXPECT_EQ(recorded.spike_count, 1u);
}

TEST_F(ScanTest, ProcessUnmeasurableAtTheBaselineCountsAsNew) {
    fake.set(40, std::nullopt);
    // No record is made for a process that cannot be measured at the baseline, so when it is
    // measured later it is not in the baseline and counts as new.
    scan();
    std::optional<SuspiciousProcess> found = scan_with(40, 64 * MiB);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->reason, SuspicionReason::new_heavy_process);
}

// What a refused scan must leave alone: every record, field by field.
std::vector<std::tuple<std::uint32_t, std::vector<std::uint64_t>, std::uint64_t, bool, bool>>
records(const WatchState& state) {
    std::vector<std::tuple<std::uint32_t, std::vector<std::uint64_t>, std::uint64_t, bool, bool>>
        out;
    for (const auto& [key, history] : state.process_history) {
        out.emplace_back(key.pid,
                         std::vector<std::uint64_t>(history.samples.begin(), history.samples.end()),
                         history.spike_count, history.reported, history.in_baseline);
    }
    // Sorting makes the comparison independent of the history container's iteration order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ScanTest, RefusedSnapshotMidWatchKeepsTheHistoryAndStillComparesDisplays) {
    fake.set(50, 64 * MiB);   // in the baseline, heavy
    fake.set(52, 100 * MiB);  // will spike
    fake.displays = {D1};
    scan();
    // 110 MiB after 100 MiB is a spike, so the record has a non-zero spike count that the refused
    // scan must preserve.
    scan_with(52, 110 * MiB);
    const auto before = records(state);

    fake.refuse_snapshot = true;
    fake.displays = {D1, D2};
    ScanResult refused = scan();
    EXPECT_TRUE(refused.suspicious.empty());
    EXPECT_EQ(records(state), before) << "a refused scan measures nothing";
    ASSERT_EQ(refused.monitor_changes.size(), 1u) << "the display part runs as usual";
    EXPECT_EQ(refused.monitor_changes[0].monitor_name, D2);

    fake.refuse_snapshot = false;
    EXPECT_TRUE(scan().suspicious.empty()) << "the baseline processes are not new";
    // The readings are unchanged from before the refusal, so there is no rise and the spike count
    // stays 1.
    EXPECT_EQ(history(52).spike_count, 1u);
}

TEST_F(ScanTest, RefusedFirstSnapshotLeavesTheBaselineToTheNextScan) {
    fake.set(51, 64 * MiB);
    fake.displays = {D1};
    fake.refuse_snapshot = true;
    scan();
    EXPECT_FALSE(state.process_baseline_taken);
    EXPECT_TRUE(state.process_history.empty());
    EXPECT_TRUE(state.monitor_baseline_taken) << "the display part runs as usual";
    EXPECT_EQ(state.known_monitors, fake.displays);

    fake.refuse_snapshot = false;
    // 64 MiB is past the new-process threshold, but this scan takes the baseline, so the process
    // is not reported.
    EXPECT_FALSE(scan_with(51, 64 * MiB)) << "the next good scan takes the baseline";
    EXPECT_TRUE(history(51).in_baseline);
}

TEST_F(ScanTest, ResetMakesTheNextScanABaselineAgain) {
    scan();
    ASSERT_TRUE(scan_with(60, 40 * MiB));
    // reset clears the baseline, so the next scan takes it again and the record it makes is
    // neither new nor reported.
    reset(state);
    EXPECT_FALSE(scan_with(60, 40 * MiB));  // baseline: in it, not new
    EXPECT_TRUE(history(60).in_baseline);
    EXPECT_FALSE(history(60).reported);
}

TEST_F(ScanTest, EveryReportReadsTheClockAtItsOwnMoment) {
    scan();
    fake.set(70, 40 * MiB);
    fake.set(71, 40 * MiB);
    fake.clock = 1000;
    // Each clock read advances by 5, so timestamps 1000 and 1005 show one read per report, in
    // snapshot order.
    fake.clock_step = 5;
    ScanResult result = scan();
    ASSERT_EQ(result.suspicious.size(), 2u);
    EXPECT_EQ(result.suspicious[0].pid, 70u);  // snapshot order
    EXPECT_EQ(result.suspicious[0].timestamp, 1000u);
    EXPECT_EQ(result.suspicious[1].timestamp, 1005u);
}

// Display comparison: from one list of names to the next.
struct DisplayCase {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<std::pair<std::string, std::string>> changes;  // name, action
};

class DisplayChanges : public ScanTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayChanges, ScanReportsConnectionsFirstThenDisconnections) {
    const DisplayCase& c = GetParam();
    fake.displays = c.before;
    scan();
    fake.displays = c.after;
    fake.clock = 777;
    fake.clock_step = 1;
    ScanResult result = scan();

    std::vector<std::pair<std::string, std::string>> seen;
    for (const MonitorChange& change : result.monitor_changes) {
        seen.emplace_back(change.monitor_name, change.action);
        // total_monitors is the size of the new list on every change.
        EXPECT_EQ(change.total_monitors, c.after.size());
        EXPECT_EQ(change.timestamp, 777u) << "one clock read per scan";
    }
    EXPECT_EQ(seen, c.changes);
    // The stored list is replaced only when something changed, so a reordered list keeps its
    // stored order.
    EXPECT_EQ(state.known_monitors, c.changes.empty() ? c.before : c.after);
    EXPECT_TRUE(scan().monitor_changes.empty()) << "a change is reported once";
}

// Connections come before disconnections, and disconnections follow the stored list's order, as
// the stored-order case shows: D3, then D1. Names are compared exactly, so a change of case is
// reported as one connection plus one disconnection.
INSTANTIATE_TEST_SUITE_P(
    Lists, DisplayChanges,
    ::testing::Values(
        DisplayCase{"same", {D1, D2}, {D1, D2}, {}},
        DisplayCase{"reordered", {D1, D2}, {D2, D1}, {}},
        DisplayCase{"connected", {D1}, {D1, D2}, {{D2, "connected"}}},
        DisplayCase{"disconnected", {D1, D2}, {D1}, {{D2, "disconnected"}}},
        DisplayCase{"replaced", {D1}, {D2}, {{D2, "connected"}, {D1, "disconnected"}}},
        DisplayCase{"all gone", {D1, D2}, {}, {{D1, "disconnected"}, {D2, "disconnected"}}},
        DisplayCase{"first arrives", {}, {D1}, {{D1, "connected"}}},
        DisplayCase{"case counts",
                    {D1},
                    {"\\\\.\\display1"},
                    {{"\\\\.\\display1", "connected"}, {D1, "disconnected"}}},
        DisplayCase{
            "stored order", {D3, D1, D2}, {D2}, {{D3, "disconnected"}, {D1, "disconnected"}}}),
    [](const auto& param_info) {
        std::string name = param_info.param.what;
        std::erase(name, ' ');
        return name;
    });

TEST_F(ScanTest, DisplaysNotKnownYetAreNeitherCapturedNorCompared) {
    // An unknown display list is neither a baseline nor an empty list; nothing is stored or
    // reported.
    fake.displays_unknown = true;
    EXPECT_TRUE(scan().monitor_changes.empty());
    EXPECT_FALSE(state.monitor_baseline_taken) << "the first known list is the baseline";
    fake.displays_unknown = false;
    fake.displays = {D1};
    EXPECT_TRUE(scan().monitor_changes.empty());
    EXPECT_EQ(state.known_monitors, fake.displays);

    fake.displays_unknown = true;
    EXPECT_TRUE(scan().monitor_changes.empty()) << "unknown is not \"all gone\"";
    EXPECT_EQ(state.known_monitors, fake.displays);
    fake.displays_unknown = false;
    fake.displays = {D1, D2};
    // Only D2 is reported, because the comparison is against the list kept from before the unknown
    // scan.
    ASSERT_EQ(scan().monitor_changes.size(), 1u);
    EXPECT_EQ(state.known_monitors, fake.displays);
}

TEST_F(ScanTest, DisplayThatComesBackIsConnectedAgain) {
    fake.displays = {D1};
    scan();
    fake.displays = {};
    // An empty list, unlike an unknown one, is compared and reports D1 as disconnected.
    ASSERT_EQ(scan().monitor_changes.size(), 1u);
    fake.displays = {D1};
    ScanResult result = scan();
    ASSERT_EQ(result.monitor_changes.size(), 1u);
    // The returning display is connected again against the empty stored list, with a total of one.
    EXPECT_EQ(result.monitor_changes[0].action, "connected");
    EXPECT_EQ(result.monitor_changes[0].total_monitors, 1u);
}

}  // namespace
}  // namespace vantrel
