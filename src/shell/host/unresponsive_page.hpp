#pragma once

// When a page whose web process has stopped answering is given up on.
// Both hosts decide it here, on a clock they pass in, so that a few seconds
// of heavy script or a synchronous request never cost the person the page.
//
// How a host uses it:
//   1. Keep one `UnresponsivePage` per web view. Set `report_interval` to
//      how often the engine repeats its report while the process does not
//      answer, or leave it zero for an engine that reports once and says
//      when the process answers again (WebKitGTK's
//      `is-web-process-responsive`).
//   2. At every report that the process does not answer, call
//      `note_page_not_answering(page, now)`.
//   3. When the engine says the process answers again, or the process has
//      ended (the lost-page path takes over), or a new one was started,
//      call `note_page_answering(page)`.
//   4. Whenever `next_unresponsive_check(page)` gives a time, have a timer call
//      `judge_unresponsive_page(page, now)` then (and again after every report: the time
//      moves). `recover` means: end the page's process. Its end then goes
//      the lost-page path, which reloads the page with the held events, or
//      before `ready` ends the start (the start-failure path, status 5).
//      `judge_unresponsive_page` forgets the spell on `recover` and on `answering`, so a page
//      is recovered once per spell.
// Nothing here reads the time or the system: the times come from the host.
#include <chrono>
#include <optional>

namespace vantrel::shell {

// How long a page may go without answering before it is recovered.
inline constexpr std::chrono::milliseconds UNRESPONSIVE_LIMIT{10000};

struct UnresponsivePage {
    // How often the engine repeats its report while the process does not
    // answer; zero: it reports once and tells when the process answers
    // again. With an interval, no report for twice the interval counts as
    // answering again.
    std::chrono::milliseconds report_interval{0};
    // The first report of the current spell; empty while the page answers.
    std::optional<std::chrono::steady_clock::time_point> since;
    // The latest report of the current spell.
    std::optional<std::chrono::steady_clock::time_point> last_report;
};

enum class UnresponsiveVerdict {
    answering,  // nothing to do
    waiting,    // not yet: check again at `next_unresponsive_check`
    recover,    // end the page's process; it has not answered for the limit
};

// The engine reports that the page's process does not answer.
void note_page_not_answering(UnresponsivePage& page, std::chrono::steady_clock::time_point now);

// The engine says the process answers again, or it has ended.
void note_page_answering(UnresponsivePage& page);

// What to do about the page now. A quiet engine with a report interval
// counts as answering before the limit is looked at, so a report that
// stopped is never taken for a hang.
UnresponsiveVerdict judge_unresponsive_page(UnresponsivePage& page,
                                            std::chrono::steady_clock::time_point now);

// When `judge_unresponsive_page` may next give another verdict; empty while the page answers.
std::optional<std::chrono::steady_clock::time_point> next_unresponsive_check(
    const UnresponsivePage& page);

}  // namespace vantrel::shell
