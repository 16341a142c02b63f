// The program named by a finding: read through the machine when a process
// is first reported, kept with its history, never read for the others; who
// vouches for it asked for within one wait per scan, and again at the next
// report while its check has not answered.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_machine.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

using testing::FakeMachine;
using testing::MiB;

const ProgramInfo EDITOR{
    "~/tools/editor", "Text Editor", "Editor Suite", "Maker \"Q\" Ltd", "EDIT.EXE", "", "", ""};
const ProgramInfo OTHER{"/usr/bin/other", "", "", "", "", "", "", ""};
const ProgramOrigin SIGNED{"Maker \"Q\" Ltd", "valid", "", true};

// The program with who vouches for it.
ProgramInfo with(ProgramInfo program, const ProgramOrigin& origin) {
    program.signer = origin.signer;
    program.signature = origin.signature;
    program.package = origin.package;
    return program;
}

std::vector<SuspiciousProcess> of(std::uint32_t pid, const std::vector<SuspiciousProcess>& all) {
    std::vector<SuspiciousProcess> mine;
    for (const SuspiciousProcess& found : all) {
        if (found.pid == pid) {
            mine.push_back(found);
        }
    }
    return mine;
}

class ProgramOfFinding : public ::testing::Test {
  protected:
    std::vector<SuspiciousProcess> scan() { return run_scan(state, fake.machine()).suspicious; }

    FakeMachine fake;
    WatchState state;
};

TEST_F(ProgramOfFinding, ReadOnceAtTheFirstReportAndKeptForTheReportsAgain) {
    fake.programs[10] = EDITOR;
    fake.programs[11] = OTHER;
    std::uint64_t mib = 100;
    fake.set(10, mib * MiB);
    fake.set(11, 1 * MiB);  // never reported
    scan();
    std::vector<SuspiciousProcess> reports;
    for (int i = 0; i < 11; ++i) {
        mib += 6;  // a spike every scan
        fake.set(10, mib * MiB);
        for (const SuspiciousProcess& found : of(10, scan())) {
            reports.push_back(found);
        }
    }
    ASSERT_EQ(reports.size(), 2u);  // at 3 spikes, and again at 11
    EXPECT_EQ(reports[0].spike_count, 3u);
    EXPECT_EQ(reports[1].spike_count, 11u);
    EXPECT_EQ(reports[0].program, EDITOR);
    EXPECT_EQ(reports[1].program, EDITOR);
    EXPECT_EQ(fake.program_reads, (std::map<std::uint32_t, int>{{10, 1}}));
    EXPECT_EQ(fake.origin_reads, (std::map<std::uint32_t, int>{{10, 1}}));
}

TEST_F(ProgramOfFinding, AnOriginNotReadyIsAskedAgainAtTheNextReportAndThenKept) {
    fake.programs[10] = EDITOR;
    fake.origins[10] = unsettled_origin();
    std::uint64_t mib = 100;
    fake.set(10, mib * MiB);
    scan();
    std::vector<SuspiciousProcess> reports;
    for (int i = 0; i < 19; ++i) {
        if (i == 5) {
            fake.origins[10] = SIGNED;  // the check has answered since
        }
        mib += 6;
        fake.set(10, mib * MiB);
        for (const SuspiciousProcess& found : of(10, scan())) {
            reports.push_back(found);
        }
    }
    ASSERT_EQ(reports.size(), 3u);  // at 3, 11 and 19 spikes
    EXPECT_EQ(reports[0].program, EDITOR);
    EXPECT_EQ(reports[1].program, with(EDITOR, SIGNED));
    EXPECT_EQ(reports[2].program, with(EDITOR, SIGNED));
    EXPECT_EQ(fake.program_reads[10], 1);
    EXPECT_EQ(fake.origin_reads[10], 2);  // not asked once it answered
}

TEST_F(ProgramOfFinding, EveryOriginOfAScanIsWaitedForUntilOneDeadline) {
    scan();
    for (std::uint32_t pid : {40u, 41u}) {
        fake.programs[pid] = OTHER;
        fake.origins[pid] = unsettled_origin();
        fake.set(pid, 40 * MiB);  // two new heavy processes
    }
    fake.programs[42] = EDITOR;
    fake.origins[42] = SIGNED;
    fake.set(42, std::nullopt);  // never measured: no history
    fake.hidden = {42};
    const auto before = std::chrono::steady_clock::now();
    const std::vector<SuspiciousProcess> found = scan();
    const auto after = std::chrono::steady_clock::now();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[2].program, with(EDITOR, SIGNED));
    ASSERT_EQ(fake.origin_deadlines.size(), 3u);
    for (const auto deadline : fake.origin_deadlines) {
        EXPECT_EQ(deadline, fake.origin_deadlines[0]) << "one wait for the whole scan";
    }
    EXPECT_GE(fake.origin_deadlines[0], before + ORIGIN_WAIT_PER_SCAN);
    EXPECT_LE(fake.origin_deadlines[0], after + ORIGIN_WAIT_PER_SCAN);

    // The next scan has a wait of its own.
    fake.set(40, 80 * MiB);  // a spike: no report yet
    fake.hidden = {40};
    ASSERT_EQ(scan().size(), 1u);
    ASSERT_EQ(fake.origin_deadlines.size(), 4u);
    EXPECT_GT(fake.origin_deadlines[3], fake.origin_deadlines[0]);
}

TEST_F(ProgramOfFinding, HiddenFromCaptureNamesTheProgramOncePerWatch) {
    fake.programs[20] = EDITOR;  // never measurable: no history
    fake.programs[21] = OTHER;   // reported by a memory rule first
    fake.set(20, std::nullopt);
    scan();
    fake.set(21, 40 * MiB);
    ASSERT_EQ(of(21, scan()).size(), 1u);
    fake.hidden = {20, 21};
    const std::vector<SuspiciousProcess> hidden = scan();
    ASSERT_EQ(hidden.size(), 2u);
    EXPECT_EQ(hidden[0].program, EDITOR);
    EXPECT_EQ(hidden[1].program, OTHER);
    EXPECT_TRUE(scan().empty());
    EXPECT_EQ(fake.program_reads, (std::map<std::uint32_t, int>{{20, 1}, {21, 1}}));
    EXPECT_EQ(fake.origin_reads, (std::map<std::uint32_t, int>{{20, 1}, {21, 1}}));

    // A new watch reports the hidden window again, and reads the unmeasured one again.
    reset(state);
    scan();
    EXPECT_EQ(of(20, scan()).at(0).program, EDITOR);
    EXPECT_EQ(fake.program_reads[20], 2);
}

TEST_F(ProgramOfFinding, APidGivenToAnotherProcessHasItsOwnProgramRead) {
    fake.lineage[30] = {1, 500};
    fake.programs[30] = EDITOR;
    std::uint64_t mib = 100;
    fake.set(30, mib * MiB);
    scan();
    std::vector<SuspiciousProcess> reports;
    for (int i = 0; i < 11; ++i) {
        if (i == 5) {
            // Between two scans the process ends and its pid goes to another
            // program: a new process, new and heavy.
            fake.lineage[30] = {1, 900};
            fake.programs[30] = OTHER;
        }
        mib += 6;
        fake.set(30, mib * MiB);
        for (const SuspiciousProcess& found : of(30, scan())) {
            reports.push_back(found);
        }
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].reason, SuspicionReason::frequent_spikes);
    EXPECT_EQ(reports[0].program, EDITOR);
    EXPECT_EQ(reports[1].reason, SuspicionReason::new_heavy_process);
    EXPECT_EQ(reports[1].program, OTHER);
    EXPECT_EQ(fake.program_reads[30], 2);
}

}  // namespace
}  // namespace vantrel
