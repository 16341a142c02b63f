/*
 * Sets up and runs the one-window shell on the calling thread. It picks the log file, insists on
 * exactly one configured window, creates the host, and builds the AppHandle that commands and the
 * setup hook see from an EventRelay, a WindowControl and EngineRoots. A PageBridge reaches the
 * window through HostWindow. Events emitted on any thread get to the bridge by being posted
 * through the relay onto the host's UI thread. Page callbacks feed page messages, page loss,
 * engine startup and capture state to the bridge and the engine roots. Once the host's loop
 * returns, the relay is closed, queued lines are flushed and the process exits with the loop's
 * status without running destructors.
 */
#include "shell/run.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/access/access_decision.hpp"
#include "shell/app/engine_roots.hpp"
#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/bridge/event_relay.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/host/host.hpp"
#include "shell/host/window_queries.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell {

namespace {

// Events waiting for the UI thread; beyond this an emission fails.
constexpr std::size_t MAX_EVENTS_IN_FLIGHT = 1024;

// Lines the program queued just before the window closed still get out.
constexpr std::chrono::milliseconds LAST_LINES_TIMEOUT{200};

// The bridge's view of the host's window.
class HostWindow final : public BridgeWindow {
  public:
    explicit HostWindow(Host& host) : host_(host) {}

    std::string main_frame_url() const override { return host_.main_frame_url(); }
    void run_bridge_script(const std::string& script) override { host_.run_bridge_script(script); }
    // The Json arguments are ignored, because this perform_window_operation takes only the host
    // and the operation.
    CommandReply window_operation(PageOperation operation, const Json&) override {
        return perform_window_operation(host_, operation);
    }
    // The result is the host's answer, so a post the host refuses comes back to the bridge as
    // false.
    bool post_to_ui(std::function<void()> work) override { return host_.post(std::move(work)); }

  private:
    Host& host_;
};

}  // namespace

void run(Builder builder, AppConfig config) {
    // An empty path leaves the log destination as it is.
    if (auto log = log_file_path(config.identity); !log.empty()) {
        set_log_file(std::move(log));
    }
    // This check comes before the host is created, so zero or two configured windows end the run
    // without starting the toolkit.
    if (config.windows.size() != 1) {
        fatal_error("error while running application: the shell opens exactly one window, " +
                    std::to_string(config.windows.size()) + " configured");
    }
    std::string error;
    // When create_host returns null, its reason is in `error`.
    std::unique_ptr<Host> host = create_host(config.identity, error);
    if (!host) {
        fatal_error("error while running application: " + error);
    }
    const WindowConfig& window = config.windows.front();

    // The lambdas here and below hold a reference to *host. That reference stays valid because
    // _Exit ends the process before the unique_ptr could free the host.
    auto relay = std::make_shared<EventRelay>(
        [&host = *host](std::function<void()> work) { return host.post(std::move(work)); },
        MAX_EVENTS_IN_FLIGHT);
    auto control = std::make_shared<WindowControl>();
    control->is_shown = [&host = *host] { return host.flags().visible; };
    // The close is posted rather than called, so it runs on the UI thread whichever thread asks
    // for it.
    control->close = [&host = *host] { host.post([&host] { host.close_window(); }); };
    // The EngineRoots start from engine_processes_before_start, which is read before the window is
    // opened.
    auto engine = std::make_shared<EngineRoots>(engine_processes_before_start());
    const AppHandle app(std::make_shared<const StateRegistry>(std::move(builder.states)),
                        std::make_shared<const EventSink>(EventRelay::sink_for(relay)),
                        std::move(control), engine);

    BridgeSettings settings;
    settings.window_label = window.label;
    settings.identity = config.identity;
    settings.unordered_commands = builder.unordered_commands;
    settings.own_origin = config.frontend.origin;
    // The access table is copied into the predicate, so the predicate keeps it for as long as the
    // bridge holds its settings.
    settings.may = [table = config.access](std::string_view label, std::string_view url,
                                           PageOperation operation) {
        return is_granted(table, label, url, operation);
    };
    // bridge_window and bridge are locals that the relay and the page callbacks point at. They
    // live until _Exit because this function never returns.
    HostWindow bridge_window(*host);
    PageBridge bridge(std::move(settings), builder.command_handler, app, bridge_window);
    relay->attach([&bridge](std::string_view event, std::string_view payload) {
        bridge.deliver_event(event, payload);
    });

    PageSetup page;
    page.start_url = resolve_app_url(config.frontend.url, window.url);
    page.own_origin = serialise_origin(config.frontend.origin);
    page.receive = [&bridge](const PageMessage& message) { bridge.on_page_message(message); };
    page.page_lost = [&bridge] { bridge.hold_events_for_reload(); };
    page.engine_started = [engine](std::vector<ProcessKey> roots, std::string executable_folder) {
        engine->set_roots(std::move(roots), std::move(executable_folder));
    };
    page.page_capture = [engine](bool records_audio, bool uses_camera) {
        engine->set_page_capture(records_audio, uses_camera);
    };
    // The hook is copied and `app` is captured by reference. An empty hook is skipped, and a hook
    // that returns false ends the process.
    page.ready = [&app, hook = builder.setup_hook] {
        if (hook && !hook(app)) {
            fatal_error("the setup hook reported failure");
        }
    };
    // An empty optional means the window opened. Otherwise it carries the reason for the failure.
    if (auto failure = host->open_window(config, window, std::move(page))) {
        fatal_error("unable to open window " + window.label + ": " + *failure);
    }

    const int status = host->run_loop();
    relay->close();

    // No destructors from here on: the monitoring thread is never joined and
    // the worker may be inside a command, so the process ends where it is.
    flush_lines(LAST_LINES_TIMEOUT);
    // The C streams are flushed here because std::_Exit does not flush them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace vantrel::shell
