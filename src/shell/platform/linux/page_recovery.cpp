/*
 * Watches one web view for its web process ending or no longer answering, and recovers. While
 * ready_ is false, an ended process becomes a single start failure scheduled on the idle loop.
 * After that, the page_lost hook runs and a reload is scheduled after a wait chosen by the reload
 * limiter. A process that stays unresponsive past the limit is terminated, so its end takes the
 * same path. All work runs from main-loop sources whose ids are kept, so forget_view can cancel
 * them and disconnect the handlers when the view goes.
 */
#include "shell/platform/linux/page_recovery.hpp"

#include <chrono>

#include "shell/platform/linux/webkit_view.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell::platform {

namespace {

// Wording for the start-failure text; any reason not listed reads as "was ended".
const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        default:
            return "was ended";
    }
}

// Rounded up so a check never fires before its deadline: 1.2 ms left gives 2, and a deadline
// already past gives 0.
guint milliseconds_until(std::chrono::steady_clock::time_point when) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<guint>(left.count()) : 0;
}

}  // namespace

PageRecovery::PageRecovery(GtkWidget* view, std::string start_url, Hooks hooks)
    : view_(view), start_url_(std::move(start_url)), hooks_(std::move(hooks)) {
    // Both handlers receive this object as their data, which forget_view uses to disconnect them.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness),
                     this);
}

PageRecovery::~PageRecovery() {
    forget_view();
}

// Called from the destructor and when the view is destroyed; a second call finds view_ null and
// every source id 0.
void PageRecovery::forget_view() {
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        view_ = nullptr;
    }
    cancel(reload_source_);
    cancel(check_source_);
    cancel(failure_source_);
}

// An id of 0 means nothing is scheduled; each callback zeroes its own id before it runs, so a
// finished source is never removed here.
void PageRecovery::cancel(guint& source) {
    if (source != 0) {
        g_source_remove(source);
        source = 0;
    }
}

// The page is gone with its web process. Runs inside WebKit's signal
// emission, so nothing here waits or shows anything: the reload and the
// start failure are scheduled for the main loop.
void PageRecovery::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer data) noexcept {
    auto* self = static_cast<PageRecovery*>(data);
    note_page_answering(self->unresponsive_);  // a new process starts afresh
    cancel(self->check_source_);
    // Read and cleared together, so the mark set by check_unresponsive applies only to this one
    // termination.
    const bool not_answering = std::exchange(self->ended_for_not_answering_, false);
    if (!self->ready_) {
        // Only the first loss before ready is reported: failure_ stays filled, so later
        // terminations schedule no second failure.
        if (self->failure_source_ == 0 && self->failure_.empty()) {
            self->failure_ = not_answering
                                 ? std::string("the web view's process did not answer for ") +
                                       std::to_string(UNRESPONSIVE_LIMIT.count() / 1000) +
                                       " s before the page was ready"
                                 : std::string("the web view's process ") +
                                       termination_text(reason) + " before the page was ready";
            self->failure_source_ = g_idle_add(fail_start, self);
        }
        return;
    }
    // Once ready, the hook hears of every loss, even when a reload is already pending.
    if (self->hooks_.page_lost) {
        self->hooks_.page_lost();
    }
    if (self->reload_source_ != 0) {
        return;  // a reload is already on its way
    }
    const auto delay = self->reload_limiter_.delay_for_reload(std::chrono::steady_clock::now());
    // No destroy notify is given, since either cancel or the callback itself clears the id.
    self->reload_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                              reload, self, nullptr);
}

gboolean PageRecovery::fail_start(gpointer data) noexcept {
    auto* self = static_cast<PageRecovery*>(data);
    self->failure_source_ = 0;
    // Without a start_failed hook the failure is dropped and the source simply removed.
    if (self->hooks_.start_failed) {
        self->hooks_.start_failed(self->failure_);  // does not return
    }
    return G_SOURCE_REMOVE;
}

gboolean PageRecovery::reload(gpointer data) noexcept {
    auto* self = static_cast<PageRecovery*>(data);
    self->reload_source_ = 0;
    if (self->view_ != nullptr) {
        // A reload needs an address the view already holds; without one, the start URL is loaded
        // again.
        if (current_address(self->view_).empty()) {
            load_address(self->view_, self->start_url_);  // nothing was shown yet
        } else {
            webkit_web_view_reload(WEBKIT_WEB_VIEW(self->view_));
        }
    }
    return G_SOURCE_REMOVE;
}

// WebKitGTK reports once that the web process stopped answering (a message
// to it waited some seconds for its reply) and once when it answers again.
void PageRecovery::on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
    auto* self = static_cast<PageRecovery*>(data);
    if (webkit_web_view_get_is_web_process_responsive(view)) {
        // Logged only when a spell of not answering had been recorded.
        if (self->unresponsive_.since) {
            write_line("The page answers again");
        }
        note_page_answering(self->unresponsive_);
        cancel(self->check_source_);
        return;
    }
    write_line("The page is not answering; it is given " +
               std::to_string(UNRESPONSIVE_LIMIT.count() / 1000) + " s");
    // Records when the spell began; schedule_check times the next check from that moment.
    note_page_not_answering(self->unresponsive_, std::chrono::steady_clock::now());
    self->schedule_check();
}

void PageRecovery::schedule_check() {
    cancel(check_source_);
    // No deadline from the shared state means there is nothing to check.
    if (const auto when = next_unresponsive_check(unresponsive_)) {
        check_source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, milliseconds_until(*when),
                                           check_unresponsive, this, nullptr);
    }
}

// Ends a process that has not answered for the limit; its termination then
// takes the path of a lost page.
gboolean PageRecovery::check_unresponsive(gpointer data) noexcept {
    auto* self = static_cast<PageRecovery*>(data);
    self->check_source_ = 0;
    switch (judge_unresponsive_page(self->unresponsive_, std::chrono::steady_clock::now())) {
        case UnresponsiveVerdict::answering:
            break;
        case UnresponsiveVerdict::waiting:
        case UnresponsiveVerdict::ask_page:  // never: WebKitGTK says when it answers again
            self->schedule_check();
            break;
        case UnresponsiveVerdict::recover:
            if (self->view_ != nullptr) {
                write_line("The page did not answer for " +
                           std::to_string(UNRESPONSIVE_LIMIT.count() / 1000) +
                           " s: its process is ended");
                // Set before terminating, so that on_terminated words a failure before ready as
                // not answering and then clears the mark.
                self->ended_for_not_answering_ = true;
                webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(self->view_));
            }
            break;
    }
    return G_SOURCE_REMOVE;
}

}  // namespace vantrel::shell::platform
