// The Linux host: one GTK 3 window holding a WebKitGTK web view, and the
// GTK main loop on the thread that created it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/app/test_settings.hpp"
#include "shell/host/host.hpp"
#include "shell/host/reload_limiter.hpp"
#include "shell/host/window_placement.hpp"
#include "shell/platform/linux/input_guard.hpp"
#include "shell/platform/linux/webkit_view.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell {

namespace {

using Work = std::function<void()>;

// WebKit reports a web process that has not answered for a few seconds;
// one that stays so this much longer is ended, and the page reloaded.
constexpr guint UNRESPONSIVE_GRACE_MS = 5000;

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

gboolean run_work(gpointer data) noexcept {
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_work(gpointer data) noexcept {
    delete static_cast<Work*>(data);
}

int scaled(int logical, int scale) {
    return logical * scale;
}

GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
    const auto pixels =
        static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
    if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != pixels * 4) {
        return nullptr;
    }
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                  icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

// The work area (the screen less panels) of the monitor the window will
// most likely open on, in the toolkit's logical pixels.
std::optional<PixelRect> work_area() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return std::nullopt;
    }
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) {
        return std::nullopt;
    }
    return PixelRect{area.x, area.y, area.width, area.height};
}

// The configured size, cut to the work area so that the page's bottom with
// its buttons is on the screen.
PixelRect fitted_default_size(const WindowConfig& window) {
    const PixelRect wanted{0, 0, static_cast<int>(window.width), static_cast<int>(window.height)};
    const auto area = work_area();
    return area ? fit_into_work_area({area->x, area->y, wanted.width, wanted.height}, *area)
                : wanted;
}

// A modal message box; returns once the person has closed it.
void show_message(GtkWindow* parent, const StartFailureMessage& message) {
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", message.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

class GtkHost final : public Host {
  public:
    explicit GtkHost(const AppIdentity& identity) : identity_(identity) {}

    // A second start of the program asked for the window.
    void bring_to_front() {
        if (window_ != nullptr && gtk_widget_get_visible(window_)) {
            gtk_window_present(GTK_WINDOW(window_));
        }
    }

    std::optional<std::string> open_window(const AppConfig& config, const WindowConfig& window,
                                           PageSetup page) override {
        view_ = platform::create_web_view(config, window, page);
        if (view_ == nullptr) {
            return "the web view could not be created";
        }
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* top = GTK_WINDOW(window_);
        gtk_window_set_title(top, window.title.c_str());
        const PixelRect size = fitted_default_size(window);
        gtk_window_set_default_size(top, size.width, size.height);
        gtk_window_set_resizable(top, window.resizable);
        gtk_window_set_deletable(top, window.closable);
        gtk_window_set_decorated(top, window.decorations);
        gtk_window_set_keep_above(top, window.always_on_top);
        gtk_window_set_skip_taskbar_hint(top, window.skip_taskbar);
        gtk_window_set_focus_on_map(top, window.focus);
        gtk_window_set_type_hint(top, GDK_WINDOW_TYPE_HINT_NORMAL);
        if (GdkPixbuf* icon = icon_pixbuf(window.icon)) {
            gtk_window_set_icon(top, icon);
            g_object_unref(icon);
        }
        if (window.centred) {
            gtk_window_set_position(top, GTK_WIN_POS_CENTER);
        }
        if (window.maximized) {
            gtk_window_maximize(top);
        }
        if (window.fullscreen) {
            gtk_window_fullscreen(top);
        }
        gtk_container_add(GTK_CONTAINER(window_), view_);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
        platform::guard_input(window_, view_);
        start_url_ = page.start_url;
        page_lost_ = std::move(page.page_lost);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                         this);
        g_signal_connect(view_, "notify::is-web-process-responsive",
                         G_CALLBACK(on_responsiveness_changed), this);

        if (window.visible) {
            gtk_widget_show_all(window_);
            if (window.focus) {
                gtk_widget_grab_focus(view_);
            }
        }
        platform::load_address(view_, page.start_url);
        // From the running loop, once the window above is on its way to the
        // screen (a test build may hold it back to lose the page first).
        auto announce = new Work([this, ready = std::move(page.ready)] {
            if (failing_) {
                return;  // the start has failed; the person is being told
            }
            ready_ = true;
            if (ready) {
                ready();
            }
        });
        if (const int delay = test_ready_delay_ms(); delay > 0) {
            g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay), run_work, announce,
                               delete_work);
        } else {
            g_idle_add_full(G_PRIORITY_DEFAULT, run_work, announce, delete_work);
        }
        return std::nullopt;
    }

    int run_loop() override {
        gtk_main();
        running_.store(false);
        return 0;
    }

    bool post(std::function<void()> work) override {
        if (!running_.load()) {
            return false;
        }
        // Always queued, also from the UI thread itself, at the priority of
        // ordinary events so that a busy page cannot starve answers.
        g_idle_add_full(G_PRIORITY_DEFAULT, run_work, new Work(std::move(work)), delete_work);
        return true;
    }

    void close_window() override {
        if (window_ != nullptr) {
            gtk_window_close(GTK_WINDOW(window_));
        }
    }

    std::string main_frame_url() const override {
        return view_ == nullptr ? std::string() : platform::current_address(view_);
    }

    void run_bridge_script(const std::string& script) override {
        if (view_ != nullptr) {
            platform::run_in_bridge_world(view_, script);
        }
    }

    std::string title() const override {
        const gchar* title =
            window_ == nullptr ? nullptr : gtk_window_get_title(GTK_WINDOW(window_));
        return title == nullptr ? std::string() : std::string(title);
    }

    PixelSize inner_size() const override {
        if (window_ == nullptr) {
            return {};
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        const int scale = gtk_widget_get_scale_factor(window_);
        return {scaled(width, scale), scaled(height, scale)};
    }

    PixelSize outer_size() const override {
        const GdkRectangle frame = frame_extents();
        return {frame.width, frame.height};
    }

    PixelPoint position() const override {
        const GdkRectangle frame = frame_extents();
        return {frame.x, frame.y};
    }

    WindowFlags flags() const override {
        WindowFlags flags;
        if (window_ == nullptr) {
            return flags;
        }
        flags.visible = gtk_widget_get_visible(window_);
        flags.focused = gtk_window_is_active(GTK_WINDOW(window_));
        if (GdkWindow* surface = gtk_widget_get_window(window_)) {
            const GdkWindowState state = gdk_window_get_state(surface);
            flags.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
            flags.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            flags.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        }
        return flags;
    }

    double scale_factor() const override {
        return window_ == nullptr ? 1.0 : gtk_widget_get_scale_factor(window_);
    }

    std::vector<MonitorInfo> monitors() const override {
        std::vector<MonitorInfo> result;
        GdkDisplay* display = gdk_display_get_default();
        const int count = display == nullptr ? 0 : gdk_display_get_n_monitors(display);
        for (int index = 0; index < count; ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            const char* model = gdk_monitor_get_model(monitor);
            result.push_back({model == nullptr ? std::string() : std::string(model),
                              {scaled(area.x, scale), scaled(area.y, scale)},
                              {scaled(area.width, scale), scaled(area.height, scale)},
                              static_cast<double>(scale)});
        }
        return result;
    }

    std::optional<std::size_t> current_monitor() const override {
        GdkDisplay* display = gdk_display_get_default();
        GdkWindow* surface = window_ == nullptr ? nullptr : gtk_widget_get_window(window_);
        if (display == nullptr || surface == nullptr) {
            return std::nullopt;
        }
        GdkMonitor* current = gdk_display_get_monitor_at_window(display, surface);
        for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
            if (gdk_display_get_monitor(display, index) == current) {
                return static_cast<std::size_t>(index);
            }
        }
        return std::nullopt;
    }

    void toggle_maximize() override {
        if (window_ == nullptr) {
            return;
        }
        if (flags().maximized) {
            gtk_window_unmaximize(GTK_WINDOW(window_));
        } else {
            gtk_window_maximize(GTK_WINDOW(window_));
        }
    }

  private:
    static void on_destroy(GtkWidget*, gpointer data) noexcept {
        auto* host = static_cast<GtkHost*>(data);
        host->window_ = nullptr;
        host->view_ = nullptr;
        host->cancel_source(host->reload_source_);
        host->cancel_source(host->unresponsive_source_);
        gtk_main_quit();
    }

    // The page is gone with its web process: before `ready` that is fatal,
    // afterwards the page is loaded again, at most once per interval, and
    // the bridge keeps the events sent meanwhile for the reloaded page.
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) noexcept {
        auto* host = static_cast<GtkHost*>(data);
        if (!host->ready_) {
            host->end_with_lost_page(reason);
        }
        host->cancel_source(host->unresponsive_source_);
        if (host->page_lost_) {
            host->page_lost_();
        }
        if (host->reload_source_ != 0) {
            return;  // a reload is already on its way
        }
        const auto delay = host->reload_limiter_.delay_for_reload(std::chrono::steady_clock::now());
        host->reload_source_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), reload_page, host, nullptr);
    }

    static gboolean reload_page(gpointer data) noexcept {
        auto* host = static_cast<GtkHost*>(data);
        host->reload_source_ = 0;
        if (host->view_ != nullptr) {
            if (platform::current_address(host->view_).empty()) {
                platform::load_address(host->view_, host->start_url_);  // nothing was shown yet
            } else {
                webkit_web_view_reload(WEBKIT_WEB_VIEW(host->view_));
            }
        }
        return G_SOURCE_REMOVE;
    }

    static void on_responsiveness_changed(WebKitWebView* view, GParamSpec*,
                                          gpointer data) noexcept {
        auto* host = static_cast<GtkHost*>(data);
        if (webkit_web_view_get_is_web_process_responsive(view)) {
            host->cancel_source(host->unresponsive_source_);
        } else if (host->unresponsive_source_ == 0) {
            host->unresponsive_source_ = g_timeout_add_full(
                G_PRIORITY_DEFAULT, UNRESPONSIVE_GRACE_MS, end_unresponsive_process, host, nullptr);
        }
    }

    // Ends the process; its termination then reloads the page.
    static gboolean end_unresponsive_process(gpointer data) noexcept {
        auto* host = static_cast<GtkHost*>(data);
        host->unresponsive_source_ = 0;
        if (host->view_ != nullptr &&
            !webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(host->view_))) {
            webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(host->view_));
        }
        return G_SOURCE_REMOVE;
    }

    // A person can meet this on an ordinary machine (memory running out, a
    // broken engine install): told in plain words, then a documented status.
    [[noreturn]] void end_with_lost_page(WebKitWebProcessTerminationReason reason) {
        failing_ = true;
        if (window_ != nullptr) {
            gtk_widget_hide(window_);  // an empty window would only hide the message
        }
        end_with_start_failure(StartFailure::page_process_ended,
                               std::string("the web view's process ") + termination_text(reason) +
                                   " before the page was ready",
                               log_file_path(identity_), [](const StartFailureMessage& message) {
                                   show_message(nullptr, message);
                               });
    }

    static void cancel_source(guint& source) {
        if (source != 0) {
            g_source_remove(source);
            source = 0;
        }
    }

    // The window with its frame, in physical pixels of the screen.
    GdkRectangle frame_extents() const {
        GdkRectangle frame{0, 0, 0, 0};
        GdkWindow* surface = window_ == nullptr ? nullptr : gtk_widget_get_window(window_);
        if (surface != nullptr) {
            gdk_window_get_frame_extents(surface, &frame);
            const int scale = gtk_widget_get_scale_factor(window_);
            frame = {scaled(frame.x, scale), scaled(frame.y, scale), scaled(frame.width, scale),
                     scaled(frame.height, scale)};
        }
        return frame;
    }

    AppIdentity identity_;
    GtkWidget* window_ = nullptr;
    GtkWidget* view_ = nullptr;
    bool failing_ = false;
    std::atomic<bool> running_{true};
    std::string start_url_;
    std::function<void()> page_lost_;
    bool ready_ = false;
    ReloadLimiter reload_limiter_;
    guint reload_source_ = 0;
    guint unresponsive_source_ = 0;
};

}  // namespace

namespace {

void on_activate(GApplication*, gpointer data) noexcept {
    static_cast<GtkHost*>(data)->bring_to_front();
}

// One window per session: the first start owns the application's name on
// the session bus; a later one asks it to show its window and ends with
// status 0. Without a session bus every start runs on its own, as before.
void keep_one_instance(const AppIdentity& identity, GtkHost& host) {
    if (!g_application_id_is_valid(identity.identifier.c_str())) {
        return;
    }
    // Kept for the life of the process: it holds the name on the bus.
    GtkApplication* application =
        gtk_application_new(identity.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        write_line(std::string("Running without the one-window check: ") + error->message);
        g_clear_error(&error);
        return;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application))) {
        g_signal_connect(application, "activate", G_CALLBACK(on_activate), &host);
        return;
    }
    g_application_activate(G_APPLICATION(application));
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    write_line("Kestrova is already open: its window was brought to the front");
    flush_lines(std::chrono::milliseconds(500));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

std::unique_ptr<Host> create_host(const AppIdentity& identity, std::string& error) {
    // The program's name and class, which desktops match windows by, must
    // be set before the toolkit starts. The toolkit never sees the real
    // command line, so no argument can change what the window does.
    g_set_prgname(identity.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "the window toolkit could not start (is there a display?)";
        return nullptr;
    }
    // After the toolkit's start, which would otherwise set a capitalised one.
    gdk_set_program_class(identity.identifier.c_str());
    auto host = std::make_unique<GtkHost>(identity);
    keep_one_instance(identity, *host);
    return host;
}

}  // namespace vantrel::shell
