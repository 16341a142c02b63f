#include "shell/host/unresponsive_page.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace vantrel::shell {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

const TimePoint START = TimePoint{} + std::chrono::hours(1);
constexpr int NEVER = INT_MAX;

struct Report {
    int at_ms;
    bool answering;  // the engine says the process answers again
};

// A time in which the page runs no script: a question asked then is answered
// at its end (NEVER: not at all).
struct Hang {
    int from_ms;
    int to_ms;
};

struct Played {
    std::vector<int> asked_at_ms;
    std::vector<int> recovered_at_ms;
};

int ms_of(TimePoint time) {
    return static_cast<int>(std::chrono::ceil<milliseconds>(time - START).count());
}

// Plays the engine's reports and the page's answers into the rule as a host
// does: a timer calls the rule at every time it asks for, and the page
// answers a question once it runs scripts again.
Played play(bool asks_page, const std::vector<Report>& reports, const std::vector<Hang>& hangs,
            int end_ms) {
    UnresponsivePage page;
    page.asks_page = asks_page;
    Played played;
    std::size_t next = 0;
    // The answer on its way: when, and to which question.
    std::pair<int, std::uint64_t> answer{NEVER, 0};
    for (;;) {
        const auto check = next_unresponsive_check(page);
        const int check_ms = check ? ms_of(*check) : NEVER;
        const int report_ms = next < reports.size() ? reports[next].at_ms : NEVER;
        const int soonest = std::min({check_ms, report_ms, answer.first});
        if (soonest > end_ms) {
            return played;
        }
        if (answer.first == soonest) {
            note_page_answered(page, answer.second);
            answer = {NEVER, 0};
        } else if (check_ms == soonest && check_ms < report_ms) {
            const auto verdict = judge_unresponsive_page(page, START + milliseconds(check_ms));
            if (verdict == UnresponsiveVerdict::recover) {
                played.recovered_at_ms.push_back(check_ms);
            } else if (verdict == UnresponsiveVerdict::ask_page) {
                played.asked_at_ms.push_back(check_ms);
                int answered_ms = check_ms;
                for (const Hang& hang : hangs) {
                    if (check_ms >= hang.from_ms && check_ms < hang.to_ms) {
                        answered_ms = hang.to_ms;
                    }
                }
                answer = {answered_ms, page.questions};
            }
            // A host's timer would fire again at once, for ever.
            const auto again = next_unresponsive_check(page);
            if (again && *again <= START + milliseconds(check_ms)) {
                ADD_FAILURE() << "the rule asks again at " << check_ms << " ms after "
                              << static_cast<int>(verdict);
                return played;
            }
        } else if (reports[next].answering) {
            note_page_answering(page);
            ++next;
        } else {
            note_page_not_answering(page, START + milliseconds(report_ms));
            ++next;
        }
    }
}

std::vector<Report> every(int interval_ms, int from_ms, int to_ms) {
    std::vector<Report> reports;
    for (int at = from_ms; at <= to_ms; at += interval_ms) {
        reports.push_back({at, false});
    }
    return reports;
}

// An engine that repeats its report and never says the page answers again
// (WebView2): at the limit the page is asked, and recovered only if it does
// not answer within 2 s, however often the engine reports.
TEST(UnresponsivePage, AskedAtTheLimitAndRecoveredOnlyWithoutAnAnswer) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
        std::vector<Hang> hangs;
        int end_ms;
        std::vector<int> asked_at_ms;
        std::vector<int> recovered_at_ms;
    };
    const std::vector<Case> cases{
        {"answers again after 3 s: asked once, left alone",
         {{0, false}},
         {{0, 3000}},
         40000,
         {10000},
         {}},
        {"never answers: recovered 2 s after the question",
         {{0, false}},
         {{0, NEVER}},
         40000,
         {10000},
         {12000}},
        {"answers just within the 2 s", {{0, false}}, {{0, 11999}}, 40000, {10000}, {}},
        {"answers too late: recovered once, the late answer changes nothing",
         {{0, false}},
         {{0, 12500}},
         40000,
         {10000},
         {12000}},
        {"reports every 2 s for 30 s: one recovery per spell",
         every(2000, 0, 30000),
         {{0, NEVER}},
         60000,
         {10000, 24000, 38000},
         {12000, 26000, 40000}},
        {"reports further apart than the limit still make one spell each",
         every(13000, 0, 26000),
         {{0, NEVER}},
         60000,
         {10000, 23000, 36000},
         {12000, 25000, 38000}},
        {"a new spell after an answered question counts afresh",
         {{0, false}, {15000, false}},
         {{0, 3000}, {15000, NEVER}},
         60000,
         {10000, 25000},
         {27000}},
        {"the engine says it answers again before the limit: nothing asked",
         {{0, false}, {5000, true}},
         {{0, NEVER}},
         30000,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = play(true, c.reports, c.hangs, c.end_ms);
        EXPECT_EQ(played.asked_at_ms, c.asked_at_ms);
        EXPECT_EQ(played.recovered_at_ms, c.recovered_at_ms);
    }
}

// An engine that says when the process answers again (WebKitGTK): the page
// is recovered at the limit, never asked.
TEST(UnresponsivePage, RecoveredAfterTenSecondsWithoutAnswerOncePerSpell) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
        int end_ms;
        std::vector<int> recovered_at_ms;
    };
    const std::vector<Case> cases{
        {"answers again after 4 s: left alone", {{0, false}, {4000, true}}, 30000, {}},
        {"answers again just before the limit", {{0, false}, {9999, true}}, 30000, {}},
        {"never answers: recovered at the limit, once", {{0, false}}, 60000, {10000}},
        {"a second report in the spell does not restart the clock",
         {{0, false}, {6000, false}},
         30000,
         {10000}},
        {"a new spell after an answer counts afresh",
         {{0, false}, {5000, true}, {6000, false}},
         30000,
         {16000}},
        {"the engine's answer comes too late", {{0, false}, {10500, true}}, 30000, {10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = play(false, c.reports, {{0, NEVER}}, c.end_ms);
        EXPECT_EQ(played.asked_at_ms, std::vector<int>{});
        EXPECT_EQ(played.recovered_at_ms, c.recovered_at_ms);
    }
}

TEST(UnresponsivePage, VerdictsAndTheirNextCheckAtTheBoundaries) {
    UnresponsivePage page;
    page.asks_page = true;
    EXPECT_EQ(judge_unresponsive_page(page, START), UnresponsiveVerdict::answering);
    EXPECT_FALSE(next_unresponsive_check(page));

    note_page_not_answering(page, START);
    note_page_not_answering(page, START + milliseconds(7000));
    EXPECT_EQ(next_unresponsive_check(page), START + UNRESPONSIVE_LIMIT);
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(9999)),
              UnresponsiveVerdict::waiting);
    EXPECT_EQ(judge_unresponsive_page(page, START + UNRESPONSIVE_LIMIT),
              UnresponsiveVerdict::ask_page);
    const std::uint64_t question = page.questions;
    EXPECT_EQ(next_unresponsive_check(page), START + UNRESPONSIVE_LIMIT + ANSWER_LIMIT);
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(11999)),
              UnresponsiveVerdict::waiting);
    // An answer to an earlier question is not this one's.
    note_page_answered(page, question - 1);
    EXPECT_EQ(judge_unresponsive_page(page, START + UNRESPONSIVE_LIMIT + ANSWER_LIMIT),
              UnresponsiveVerdict::recover);
    // The spell is over: nothing more until the next report, and a late
    // answer starts nothing.
    note_page_answered(page, question);
    EXPECT_FALSE(next_unresponsive_check(page));
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(20000)),
              UnresponsiveVerdict::answering);

    note_page_not_answering(page, START + milliseconds(30000));
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(40000)),
              UnresponsiveVerdict::ask_page);
    note_page_answered(page, page.questions);
    EXPECT_FALSE(next_unresponsive_check(page));
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(42000)),
              UnresponsiveVerdict::answering);
}

}  // namespace
}  // namespace vantrel::shell
