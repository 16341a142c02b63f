#pragma once

// When a page whose web process has stopped answering is given up on.
// Both hosts decide it here, on a clock they pass in, so that a few seconds
// of heavy script or a synchronous request never cost the person the page.
//
// How a host uses it:
//   1. Keep one `UnresponsivePage` per web view. Set `asks_page` for an
//      engine that never says when the process answers again (WebView2,
//      which repeats its report "every few seconds" while the process does
//      not answer, at an interval it does not document); leave it off for
//      one that says so (WebKitGTK's `is-web-process-responsive`).
//   2. At every report that the process does not answer, call
//      `note_page_not_answering(page, now)`.
//   3. When the engine says the process answers again, or the process has
//      ended (the lost-page path takes over), or a new one was started,
//      call `note_page_answering(page)`.
//   4. Whenever `next_unresponsive_check(page)` gives a time, have a timer call
//      `judge_unresponsive_page(page, now)` then (and again after every report: the time
//      moves). `ask_page` means: have the page run a trivial script, and
//      when it has, call `note_page_answered(page, question)` with the
//      `page.questions` of the moment it was asked, then judge again.
//      `recover` means: end the page's process. Its end then goes
//      the lost-page path, which reloads the page with the held events, or
//      before `ready` ends the start (the start-failure path, status 5).
//      `judge_unresponsive_page` forgets the spell on `recover` and on `answering`, so a page
//      is recovered once per spell.
// Nothing here reads the time or the system: the times come from the host.
#include <chrono>
#include <cstdint>
#include <optional>

namespace vantrel::shell {

// How long a page may go without answering before it is recovered, or, where
// the host asks the page, before it is asked.
inline constexpr std::chrono::milliseconds UNRESPONSIVE_LIMIT{10000};
// How long a page that was asked then has to answer.
inline constexpr std::chrono::milliseconds ANSWER_LIMIT{2000};

struct UnresponsivePage {
    // Whether the host asks the page once the limit is reached, and recovers
    // it only if it does not answer within ANSWER_LIMIT; without it, the
    // engine says when the process answers again and a page still not
    // answering at the limit is recovered.
    bool asks_page = false;
    // The first report of the current spell; empty while the page answers.
    std::optional<std::chrono::steady_clock::time_point> since;
    // When the page was asked in this spell; empty before.
    std::optional<std::chrono::steady_clock::time_point> asked;
    // The questions asked so far, so that a late answer to one asked in an
    // earlier spell ends no later spell.
    std::uint64_t questions = 0;
};

enum class UnresponsiveVerdict {
    answering,  // nothing to do
    waiting,    // not yet: check again at `next_unresponsive_check`
    ask_page,   // ask the page to answer now; check again at `next_unresponsive_check`
    recover,    // end the page's process; it has not answered for the limit
};

// The engine reports that the page's process does not answer.
void note_page_not_answering(UnresponsivePage& page, std::chrono::steady_clock::time_point now);

// The engine says the process answers again, or it has ended.
void note_page_answering(UnresponsivePage& page);

// The page ran the script of question `question` (`page.questions` when it
// was asked): it answers, if that question is this spell's.
void note_page_answered(UnresponsivePage& page, std::uint64_t question);

// What to do about the page now.
UnresponsiveVerdict judge_unresponsive_page(UnresponsivePage& page,
                                            std::chrono::steady_clock::time_point now);

// When `judge_unresponsive_page` may next give another verdict; empty while the page answers.
std::optional<std::chrono::steady_clock::time_point> next_unresponsive_check(
    const UnresponsivePage& page);

}  // namespace vantrel::shell
