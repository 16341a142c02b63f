// The Linux host: one GTK 3 window holding a WebKitGTK web view, and the
// GTK main loop on the thread that created it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "shell/app/log_location.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/app/test_settings.hpp"
#include "shell/host/host.hpp"
#include "shell/platform/linux/input_guard.hpp"
#include "shell/platform/linux/one_instance.hpp"
#include "shell/platform/linux/page_recovery.hpp"
#include "shell/platform/linux/webkit_view.hpp"
#include "shell/platform/linux/window_setup.hpp"

namespace vantrel::shell {

namespace {

using Work = std::function<void()>;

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
        window_ = platform::new_main_window(window);
        gtk_container_add(GTK_CONTAINER(window_), view_);
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
        platform::guard_input(window_, view_);
        recovery_ = std::make_unique<platform::PageRecovery>(
            view_, page.start_url,
            platform::PageRecovery::Hooks{
                std::move(page.page_lost),
                [this](const std::string& reason) { end_with_lost_page(reason); }});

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
            if (failing_ || recovery_->start_failing()) {
                return;  // the start has failed; the person is being told
            }
            recovery_->set_ready();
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
        if (host->recovery_) {
            host->recovery_->forget_view();
        }
        host->window_ = nullptr;
        host->view_ = nullptr;
        gtk_main_quit();
    }

    // A person can meet this on an ordinary machine (memory running out, a
    // broken engine install): told in plain words, then a documented status.
    // Called from the main loop, never inside WebKit's signal, since the
    // message box runs a loop of its own.
    [[noreturn]] void end_with_lost_page(const std::string& reason) {
        failing_ = true;
        if (window_ != nullptr) {
            gtk_widget_hide(window_);  // an empty window would only hide the message
        }
        end_with_start_failure(StartFailure::page_process_ended, reason, log_file_path(identity_),
                               platform::show_message_and_wait);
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
    std::unique_ptr<platform::PageRecovery> recovery_;
};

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
    platform::keep_one_instance(identity, [&host = *host] { host.bring_to_front(); });
    return host;
}

}  // namespace vantrel::shell
