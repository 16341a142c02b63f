/*
 * Tracks one spell of unresponsiveness per page: reports open it, answers close it, and judging
 * turns elapsed time into a verdict that next_unresponsive_check schedules.
 */
#include "shell/host/unresponsive_page.hpp"

namespace vantrel::shell {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

}  // namespace

void note_page_not_answering(UnresponsivePage& page, TimePoint now) {
    // Only the first report of a spell sets the start, so repeated reports never push the limit
    // back.
    if (!page.since) {
        page.since = now;
    }
}

void note_page_answering(UnresponsivePage& page) {
    page.since.reset();
    page.asked.reset();
}

void note_page_answered(UnresponsivePage& page, std::uint64_t question) {
    // An answer counts only while a question is open and matches the latest count.
    if (page.asked && question == page.questions) {
        note_page_answering(page);
    }
}

UnresponsiveVerdict judge_unresponsive_page(UnresponsivePage& page, TimePoint now) {
    if (!page.since) {
        return UnresponsiveVerdict::answering;
    }
    if (page.asked) {
        // For example, asked at 10 s: judged at 11.5 s it is still waiting; at 12 s or later it
        // falls through to recover.
        if (now - *page.asked < ANSWER_LIMIT) {
            return UnresponsiveVerdict::waiting;
        }
    } else if (now - *page.since < UNRESPONSIVE_LIMIT) {
        return UnresponsiveVerdict::waiting;
    } else if (page.asks_page) {
        page.asked = now;
        ++page.questions;
        return UnresponsiveVerdict::ask_page;
    }
    note_page_answering(page);  // one recovery per spell
    return UnresponsiveVerdict::recover;
}

std::optional<TimePoint> next_unresponsive_check(const UnresponsivePage& page) {
    if (!page.since) {
        return std::nullopt;
    }
    return page.asked ? *page.asked + ANSWER_LIMIT : *page.since + UNRESPONSIVE_LIMIT;
}

}  // namespace vantrel::shell
