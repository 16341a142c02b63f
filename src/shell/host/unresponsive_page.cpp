#include "shell/host/unresponsive_page.hpp"

namespace vantrel::shell {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// The time from which the engine's silence counts as the page answering.
std::optional<TimePoint> quiet_from(const UnresponsivePage& page) {
    if (page.report_interval <= std::chrono::milliseconds::zero() || !page.last_report) {
        return std::nullopt;
    }
    return *page.last_report + 2 * page.report_interval;
}

}  // namespace

void note_page_not_answering(UnresponsivePage& page, TimePoint now) {
    if (!page.since) {
        page.since = now;
    }
    page.last_report = now;
}

void note_page_answering(UnresponsivePage& page) {
    page.since.reset();
    page.last_report.reset();
}

UnresponsiveVerdict judge_unresponsive_page(UnresponsivePage& page, TimePoint now) {
    if (!page.since) {
        return UnresponsiveVerdict::answering;
    }
    if (const auto quiet = quiet_from(page); quiet && now >= *quiet) {
        note_page_answering(page);
        return UnresponsiveVerdict::answering;
    }
    if (now - *page.since >= UNRESPONSIVE_LIMIT) {
        note_page_answering(page);  // one recovery per spell
        return UnresponsiveVerdict::recover;
    }
    return UnresponsiveVerdict::waiting;
}

std::optional<TimePoint> next_unresponsive_check(const UnresponsivePage& page) {
    if (!page.since) {
        return std::nullopt;
    }
    const TimePoint limit = *page.since + UNRESPONSIVE_LIMIT;
    const auto quiet = quiet_from(page);
    return quiet && *quiet < limit ? *quiet : limit;
}

}  // namespace vantrel::shell
