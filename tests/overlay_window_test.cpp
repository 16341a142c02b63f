// The window rules on scripted window readings: scan after scan, which
// processes an overlay window or a window hidden from capture reports.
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
namespace vantrel::overlay_window_test {
namespace {

using testing::FakeMachine;
using testing::MiB;

constexpr auto OVERLAY = SuspicionReason::overlay_window;
constexpr auto HIDDEN = SuspicionReason::hidden_from_capture;
constexpr std::uint64_t CLOCK = 1'760'000'000'000;

// What one scan sees, and what it must report.
struct Step {
    std::vector<FakeMachine::Process> processes;  // in snapshot order
    std::vector<WindowReading> windows;
    std::vector<SuspiciousProcess> expected;
    bool refused = false;            // the snapshot is refused
    bool reset_first = false;        // a new watch begins before this scan
    std::uint64_t after_ms = 2'000;  // since the scan before, on the monotonic clock
};

struct OverlayCase {
    const char* what;
    std::vector<Step> steps;  // the first is the baseline scan
};

void PrintTo(const OverlayCase& c, std::ostream* out) {
    *out << c.what;
}

FakeMachine::Process running(std::uint32_t pid, std::uint64_t mib = 5) {
    return {pid, "p" + std::to_string(pid) + ".exe", mib * MiB};
}

// An always-on-top click-through window of 400 x 200 with an alpha of 220, as
// an assistant's overlay shows; each case changes what it tests.
WindowReading overlay(std::uint32_t pid, std::uint64_t handle = 0x100) {
    WindowReading window;
    window.owner_pid = pid;
    window.handle = handle;
    window.visible = true;
    window.width = 400;
    window.height = 200;
    window.topmost = true;
    window.click_through = true;
    window.alpha = 220;
    window.class_name = "Chrome_WidgetWin_1";
    return window;
}

// A window that screen capture leaves out and that nothing else is said of:
// not shown, not on top.
WindowReading hidden_window(std::uint32_t pid, std::uint64_t handle) {
    WindowReading window;
    window.owner_pid = pid;
    window.handle = handle;
    window.hidden_from_capture = true;
    return window;
}

template <typename Change>
WindowReading overlay_but(std::uint32_t pid, Change change) {
    WindowReading window = overlay(pid);
    change(window);
    return window;
}

// The program the scripted machine gives for a pid.
ProgramInfo program(std::uint32_t pid) {
    ProgramInfo info;
    info.path = "%USERPROFILE%\\AppData\\Local\\p" + std::to_string(pid) + ".exe";
    info.description = "Program " + std::to_string(pid);
    return info;
}

SuspiciousProcess found(std::uint32_t pid, SuspicionReason reason = OVERLAY,
                        std::uint64_t memory_mb = 5, std::uint64_t spikes = 0) {
    return {pid,         "p" + std::to_string(pid) + ".exe", memory_mb, spikes, reason, CLOCK,
            program(pid)};
}

// The window's own web engine: this process and what descends from it.
constexpr std::uint32_t ENGINE_PID = 40;

// A window that passes at two scans in a row after the baseline: reported by
// the third scan when it looks like an overlay, never when it does not.
OverlayCase twice(const char* what, const WindowReading& window, bool reported) {
    const std::vector<FakeMachine::Process> p10 = {running(10)};
    return {what,
            {{p10, {}, {}},
             {p10, {window}, {}},
             {p10, {window}, reported ? std::vector{found(10)} : std::vector<SuspiciousProcess>{}},
             {p10, {window}, {}}}};
}

// Scans `cadence_ms` apart after a baseline without the overlay, which shows
// from the first of them for `shown_ms`; it is reported at scan `reported_at`
// (the baseline is scan 0), or never.
OverlayCase at_cadence(const char* what, std::uint64_t cadence_ms, std::uint64_t shown_ms,
                       std::optional<std::size_t> reported_at) {
    const std::vector<FakeMachine::Process> p10 = {running(10)};
    OverlayCase c{what, {{p10, {}, {}}}};
    for (std::uint64_t shown = 0; shown < shown_ms + 2 * cadence_ms; shown += cadence_ms) {
        Step step{p10, {}, {}};
        step.after_ms = cadence_ms;
        if (shown < shown_ms) {
            step.windows = {overlay(10)};
        }
        if (c.steps.size() == reported_at) {
            step.expected = {found(10)};
        }
        c.steps.push_back(std::move(step));
    }
    return c;
}

// A step of its own time.
Step after(std::uint64_t ms, Step step) {
    step.after_ms = ms;
    return step;
}

class OverlayWindow : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayWindow, ReportsWhatTheWindowRulesPointAtOncePerWatch) {
    FakeMachine fake;
    fake.clock = CLOCK;
    WatchState state;
    Machine machine = fake.machine();
    machine.read_program = &program;
    machine.engine_processes = [] {
        EngineProcesses engine;
        engine.roots = {{ENGINE_PID, std::nullopt}};
        return engine;
    };
    fake.monotonic_step = 0;
    const std::vector<Step>& steps = GetParam().steps;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        if (step.reset_first) {
            reset(state);
        }
        if (index > 0) {
            fake.monotonic += step.after_ms;
        }
        fake.processes = step.processes;
        fake.windows = step.windows;
        fake.refuse_snapshot = step.refused;
        EXPECT_EQ(run_scan(state, machine).suspicious, step.expected) << "scan " << index;
    }
}

const std::vector<FakeMachine::Process> P10 = {running(10)};

INSTANTIATE_TEST_SUITE_P(
    Scans, OverlayWindow,
    ::testing::Values(
        // New to the watch: first seen at the second scan, reported at the third.
        OverlayCase{"at two scans, reported once over many scans",
                    {{{}, {}, {}},
                     {P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {found(10)}},
                     {P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {}}}},
        // In the baseline, and already there at its scan: that scan counts as the first.
        OverlayCase{"there from the start, reported by the scan after the baseline",
                    {{P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {found(10)}},
                     {P10, {overlay(10)}, {}}}},
        OverlayCase{"seen at one scan only, never",
                    {{P10, {}, {}},
                     {P10, {overlay(10)}, {}},
                     {P10, {}, {}},
                     {P10, {overlay(10)}, {}},
                     {P10, {overlay_but(10, [](auto& w) { w.visible = false; })}, {}}}},
        // Each window must pass twice, not the process.
        OverlayCase{"another window of the process at the next scan, never",
                    {{P10, {}, {}}, {P10, {overlay(10, 1)}, {}}, {P10, {overlay(10, 2)}, {}}}},
        // A handle that another process's window got at the next scan.
        OverlayCase{"the same handle in another process, never",
                    {{{running(10), running(11)}, {}, {}},
                     {{running(10), running(11)}, {overlay(10, 7)}, {}},
                     {{running(10), running(11)}, {overlay(11, 7)}, {}}}},
        twice("a topmost window that takes clicks, never",
              overlay_but(10, [](auto& w) { w.click_through = false; }), false),
        twice("click-through but not topmost, never",
              overlay_but(10, [](auto& w) { w.topmost = false; }), false),
        twice("not shown, never", overlay_but(10, [](auto& w) { w.visible = false; }), false),
        twice("minimised, never", overlay_but(10, [](auto& w) { w.minimised = true; }), false),
        twice("10 x 10, never", overlay_but(10, [](auto& w) { w.width = w.height = 10; }), false),
        twice("64 x 32, reported", overlay_but(10, [](auto& w) { w.width = 64, w.height = 32; }),
              true),
        twice("63 x 32, never", overlay_but(10, [](auto& w) { w.width = 63, w.height = 32; }),
              false),
        twice("64 x 31, never", overlay_but(10, [](auto& w) { w.width = 64, w.height = 31; }),
              false),
        twice("alpha 0, never", overlay_but(10, [](auto& w) { w.alpha = 0; }), false),
        twice("alpha 1, reported", overlay_but(10, [](auto& w) { w.alpha = 1; }), true),
        twice("alpha unknown, reported", overlay_but(10, [](auto& w) { w.alpha.reset(); }), true),
        twice("the system's tooltip, never",
              overlay_but(10, [](auto& w) { w.class_name = "tooltips_class32"; }), false),
        twice("the system's tooltip in capitals, never",
              overlay_but(10, [](auto& w) { w.class_name = "TOOLTIPS_CLASS32"; }), false),
        twice("a class that only begins like the tooltip's, reported",
              overlay_but(10, [](auto& w) { w.class_name = "tooltips_class32_x"; }), true),
        OverlayCase{"the own process's, never",
                    {{{}, {overlay(FakeMachine::SELF_PID)}, {}},
                     {{}, {overlay(FakeMachine::SELF_PID)}, {}},
                     {{}, {overlay(FakeMachine::SELF_PID)}, {}}}},
        OverlayCase{"the engine's, never",
                    {{{running(ENGINE_PID)}, {overlay(ENGINE_PID)}, {}},
                     {{running(ENGINE_PID)}, {overlay(ENGINE_PID)}, {}},
                     {{running(ENGINE_PID)}, {overlay(ENGINE_PID)}, {}}}},
        OverlayCase{"a pid the snapshot does not hold, never",
                    {{P10, {overlay(77)}, {}}, {P10, {overlay(77)}, {}}}},
        // New and heavy at the scan that sees its overlay the second time.
        OverlayCase{
            "reported for memory and an overlay in one scan: memory first",
            {{{}, {}, {}},
             {{running(20, 5)}, {overlay(20)}, {}},
             {{running(20, 40)},
              {overlay(20)},
              {found(20, SuspicionReason::new_heavy_process, 40, 1), found(20, OVERLAY, 40, 1)}}}},
        // 31 is listed first by the reading; the records follow the snapshot.
        OverlayCase{"memory, hidden, overlay: in that order, each in snapshot order",
                    {{{}, {}, {}},
                     {{running(30, 40), running(31)},
                      {overlay(31), overlay(30)},
                      {found(30, SuspicionReason::new_heavy_process, 40)}},
                     {{running(30, 40), running(31)},
                      {overlay(31),
                       overlay_but(31, [](auto& w) { w.handle = 9, w.hidden_from_capture = true; }),
                       overlay(30)},
                      {found(31, HIDDEN), found(30, OVERLAY, 40), found(31, OVERLAY)}}}},
        OverlayCase{"a hidden window with its affinity set, reported",
                    {{P10, {}, {}}, {P10, {hidden_window(10, 5)}, {found(10, HIDDEN)}}}},
        OverlayCase{"a refused snapshot changes nothing",
                    {{P10, {}, {}},
                     {P10, {overlay(10)}, {}},
                     {P10, {}, {}, true},
                     {P10, {overlay(10)}, {found(10)}},
                     {P10, {overlay(10)}, {}, true},
                     {P10, {overlay(10)}, {}}}},
        OverlayCase{"gone and back is another process",
                    {{P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {found(10)}},
                     {{}, {}, {}},
                     {P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {found(10)}}}},
        // Seen for 1.5 s or more, at every scan in between: by the clock.
        at_cadence("at 200 ms, shown for 400 ms, never", 200, 400, std::nullopt),
        at_cadence("at 200 ms, shown for 8 s, reported 1.6 s after its first sighting", 200, 8'000,
                   9),
        at_cadence("at 2 s, seen at two scans, reported at the second", 2'000, 4'000, 2),
        OverlayCase{"a page scan right after the loop's is too soon, the loop's next is not",
                    {{P10, {}, {}},
                     {P10, {overlay(10)}, {}},
                     after(50, {P10, {overlay(10)}, {}}),
                     after(1'950, {P10, {overlay(10)}, {found(10)}})}},
        OverlayCase{"1499 ms after the first sighting, never; at 1500 ms, reported",
                    {{P10, {overlay(10)}, {}},
                     after(1'499, {P10, {overlay(10)}, {}}),
                     after(1, {P10, {overlay(10)}, {found(10)}})}},
        OverlayCase{"a scan that misses it in between starts it afresh",
                    {{P10, {}, {}},
                     {P10, {overlay(10)}, {}},
                     after(500, {P10, {}, {}}),
                     after(1'500, {P10, {overlay(10)}, {}}),
                     after(1'000, {P10, {overlay(10)}, {}}),
                     after(500, {P10, {overlay(10)}, {found(10)}})}},
        OverlayCase{"a new watch reports it again after its baseline",
                    {{P10, {overlay(10)}, {}},
                     {P10, {overlay(10)}, {found(10)}},
                     {P10, {overlay(10)}, {}, false, true},
                     {P10, {overlay(10)}, {found(10)}}}}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

}  // namespace
}  // namespace vantrel::overlay_window_test
