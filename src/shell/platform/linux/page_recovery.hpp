#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/host/reload_limiter.hpp"
#include "shell/host/unresponsive_page.hpp"

namespace vantrel::shell::platform {

// Brings the page back when its web process is lost: ended, crashed, or
// not answering for UNRESPONSIVE_LIMIT (then it is ended here). After
// `ready` the page is reloaded, at most once per MIN_RELOAD_INTERVAL, and
// `page_lost` lets the bridge hold the events sent meanwhile. Before
// `ready` the start has failed: `start_failed` is called with the reason,
// from the main loop once WebKit's signal handler has returned, since it
// shows a modal dialog.
class PageRecovery {
  public:
    struct Hooks {
        std::function<void()> page_lost;
        std::function<void(const std::string& reason)> start_failed;
    };

    PageRecovery(GtkWidget* view, std::string start_url, Hooks hooks);
    ~PageRecovery();
    PageRecovery(const PageRecovery&) = delete;
    PageRecovery& operator=(const PageRecovery&) = delete;

    // The window is ready: from now on a lost page is reloaded.
    void set_ready() { ready_ = true; }
    bool ready() const { return ready_; }
    // The start has failed; the person is about to be told.
    bool start_failing() const { return !failure_.empty(); }

    // The view is being destroyed: nothing more is scheduled for it.
    void forget_view();

  private:
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                              gpointer data) noexcept;
    static void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) noexcept;
    static gboolean check_unresponsive(gpointer data) noexcept;
    static gboolean reload(gpointer data) noexcept;
    static gboolean fail_start(gpointer data) noexcept;

    void schedule_check();
    static void cancel(guint& source);

    GtkWidget* view_;
    std::string start_url_;
    Hooks hooks_;
    bool ready_ = false;
    bool ended_for_not_answering_ = false;
    std::string failure_;
    ReloadLimiter reload_limiter_;
    UnresponsivePage unresponsive_;
    guint reload_source_ = 0;
    guint check_source_ = 0;
    guint failure_source_ = 0;
};

}  // namespace vantrel::shell::platform
