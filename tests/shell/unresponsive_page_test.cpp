#include "shell/host/unresponsive_page.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace vantrel::shell {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

const TimePoint START = TimePoint{} + std::chrono::hours(1);

struct Report {
    int at_ms;
    bool answering;  // the engine says the process answers again
};

// Plays the engine's reports into the rule as a host does: a timer calls
// the rule at every time it asks for. Returns when the page was recovered.
std::vector<int> recoveries(int interval_ms, const std::vector<Report>& reports, int end_ms) {
    UnresponsivePage page;
    page.report_interval = milliseconds(interval_ms);
    std::vector<int> recovered;
    std::size_t next = 0;
    for (;;) {
        const auto check = next_unresponsive_check(page);
        const int check_ms =
            check ? static_cast<int>(std::chrono::ceil<milliseconds>(*check - START).count())
                  : INT_MAX;
        const int report_ms = next < reports.size() ? reports[next].at_ms : INT_MAX;
        if (check_ms > end_ms && report_ms > end_ms) {
            return recovered;
        }
        if (check_ms < report_ms) {
            const auto verdict = judge_unresponsive_page(page, START + milliseconds(check_ms));
            if (verdict == UnresponsiveVerdict::recover) {
                recovered.push_back(check_ms);
            }
            // A host's timer would fire again at once, for ever.
            const auto again = next_unresponsive_check(page);
            if (again && *again <= START + milliseconds(check_ms)) {
                ADD_FAILURE() << "the rule asks again at " << check_ms << " ms after "
                              << static_cast<int>(verdict);
                return recovered;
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

std::vector<Report> operator+(std::vector<Report> first, const std::vector<Report>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST(UnresponsivePage, RecoveredAfterTenSecondsWithoutAnswerOncePerSpell) {
    struct Case {
        const char* name;
        int interval_ms;  // 0: the engine says when the process answers again
        std::vector<Report> reports;
        int end_ms;
        std::vector<int> recovered_at_ms;
    };
    const std::vector<Case> cases{
        {"answers again after 4 s: left alone", 0, {{0, false}, {4000, true}}, 30000, {}},
        {"answers again just before the limit", 0, {{0, false}, {9999, true}}, 30000, {}},
        {"never answers: recovered at the limit, once", 0, {{0, false}}, 60000, {10000}},
        {"a second report in the spell does not restart the clock",
         0,
         {{0, false}, {6000, false}},
         30000,
         {10000}},
        {"a new spell after an answer counts afresh",
         0,
         {{0, false}, {5000, true}, {6000, false}},
         30000,
         {16000}},
        {"the engine's answer comes too late", 0, {{0, false}, {10500, true}}, 30000, {10000}},
        {"repeated reports every 2 s for 14 s: exactly one recovery",
         2000,
         every(2000, 0, 14000),
         40000,
         {10000}},
        {"one report, then nothing: no recovery", 2000, {{0, false}}, 15000, {}},
        {"reports for 30 s: one recovery per 10 s spell",
         2000,
         every(2000, 0, 30000),
         60000,
         {10000, 22000}},
        {"a gap of twice the interval ends the spell; the next one counts afresh",
         2000,
         every(2000, 0, 4000) + every(2000, 9000, 25000),
         60000,
         {19000}},
        {"gaps just under twice the interval keep one spell",
         2000,
         every(3900, 0, 11700),
         60000,
         {10000}},
        {"an engine quiet for twice its interval at the limit counts as answering",
         5000,
         {{0, false}},
         30000,
         {}},
        {"an engine that also says it answers again",
         2000,
         every(2000, 0, 6000) + std::vector<Report>{{7000, true}},
         30000,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoveries(c.interval_ms, c.reports, c.end_ms), c.recovered_at_ms);
    }
}

TEST(UnresponsivePage, VerdictsAndTheirNextCheckAtTheBoundaries) {
    UnresponsivePage page;
    page.report_interval = milliseconds(2000);
    EXPECT_EQ(judge_unresponsive_page(page, START), UnresponsiveVerdict::answering);
    EXPECT_FALSE(next_unresponsive_check(page));

    note_page_not_answering(page, START);
    EXPECT_EQ(next_unresponsive_check(page), START + milliseconds(4000));
    note_page_not_answering(page, START + milliseconds(3999));
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(3999)),
              UnresponsiveVerdict::waiting);
    EXPECT_EQ(next_unresponsive_check(page), START + milliseconds(7999));
    note_page_not_answering(page, START + milliseconds(7000));
    // The limit comes before the quiet time now.
    EXPECT_EQ(next_unresponsive_check(page), START + UNRESPONSIVE_LIMIT);
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(9999)),
              UnresponsiveVerdict::waiting);
    EXPECT_EQ(judge_unresponsive_page(page, START + UNRESPONSIVE_LIMIT),
              UnresponsiveVerdict::recover);
    // The spell is over: nothing more until the next report.
    EXPECT_FALSE(next_unresponsive_check(page));
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(20000)),
              UnresponsiveVerdict::answering);
}

TEST(UnresponsivePage, AnEngineWithoutIntervalWaitsForItsAnswer) {
    UnresponsivePage page;  // reports once, says when it answers again
    note_page_not_answering(page, START);
    EXPECT_EQ(next_unresponsive_check(page), START + UNRESPONSIVE_LIMIT);
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(9000)),
              UnresponsiveVerdict::waiting);
    note_page_answering(page);
    EXPECT_FALSE(next_unresponsive_check(page));
    EXPECT_EQ(judge_unresponsive_page(page, START + milliseconds(30000)),
              UnresponsiveVerdict::answering);
}

}  // namespace
}  // namespace vantrel::shell
