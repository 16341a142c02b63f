/*
 * Holds the wxWidgets application for one window. The constructor names the application after the
 * identity. OnInit sends toolkit logging to stderr, turns assertion failures into warnings and
 * requires exactly one window. It then builds the WindowHost, an EventRelay that posts through it,
 * the AppHandle and the PageBridge, and opens the window. The setup hook is queued with CallAfter
 * so that it first runs from the event loop. Any exception that leaves the loop ends the process
 * with a fatal report. loop_ended closes the relay and stops the host from queueing more UI work.
 */
#include "shell/shell_app.hpp"

#include <wx/log.h>

#include <exception>
#include <string>

#include "config/access_rules.hpp"
#include "shell/fatal.hpp"
#include "shell/main_window.hpp"

namespace vantrel::shell {

namespace {

// Events waiting for the UI thread; beyond this an emission fails.
constexpr std::size_t MAX_EVENTS_IN_FLIGHT = 1024;

// This must be called only while an exception is being handled, because the bare throw rethrows
// the current one, and with none it calls std::terminate.
[[noreturn]] void fatal_current_exception() {
    try {
        throw;
    } catch (const std::exception& error) {
        fatal_error(std::string("uncaught exception: ") + error.what());
    } catch (...) {
        fatal_error("uncaught exception of unknown type");
    }
}

// A failed toolkit check is written as a warning to the log, and then execution goes on.
void report_assert(const wxString& file, int line, const wxString& function,
                   const wxString& condition, const wxString& message) {
    wxLogWarning("toolkit assertion %s failed in %s (%s:%d): %s", condition, function, file, line,
                 message);
}

}  // namespace

ShellApp::ShellApp(Builder builder, AppConfig config)
    : builder_(std::move(builder)), config_(std::move(config)) {
    // Names the data folder of the web view where the toolkit chooses it.
    SetAppName(wxString::FromUTF8(config_.identity.identifier));
    SetAppDisplayName(wxString::FromUTF8(config_.identity.product_name));
}

bool ShellApp::OnInit() {
    // wxApp::OnInit is not called: it would read the command line.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxSetAssertHandler(report_assert);

    if (config_.windows.size() != 1) {
        fatal_error("error while running application: the shell opens exactly one window, " +
                    std::to_string(config_.windows.size()) + " configured");
    }
    const WindowConfig& window = config_.windows.front();

    // The host comes before the relay, whose posting lambda keeps the raw host_ pointer.
    host_ = std::make_unique<WindowHost>();
    relay_ = std::make_shared<EventRelay>(
        [host = host_.get()](std::function<void()> work) {
            return host->post_to_ui(std::move(work));
        },
        MAX_EVENTS_IN_FLIGHT);
    auto states = std::make_shared<const StateRegistry>(std::move(builder_.states));
    // handle_ is emplaced only here, so *handle_ is valid only once OnInit has reached this line.
    handle_.emplace(std::move(states),
                    std::make_shared<const EventSink>(EventRelay::sink_for(relay_)));

    BridgeSettings settings;
    settings.window_label = window.label;
    settings.identity = config_.identity;
    settings.may = [table = config_.access](std::string_view label, std::string_view url,
                                            PageOperation operation) {
        return config::is_granted(table, label, url, operation);
    };
    // The bridge holds *handle_ and *host_ by reference. Members are destroyed in reverse order
    // (bridge_ first, then handle_, then host_), so both outlive it.
    bridge_ = std::make_unique<PageBridge>(std::move(settings), builder_.command_handler, *handle_,
                                           *host_);
    relay_->attach([bridge = bridge_.get()](std::string_view event, std::string_view payload) {
        bridge->deliver_event(event, payload);
    });

    std::string error;
    if (!open_main_window(config_, window, *host_, *bridge_, error)) {
        fatal_error("unable to open window " + window.label + ": " + error);
    }
    // Queued rather than called, so the hook runs after OnInit has returned true and the loop is
    // dispatching.
    CallAfter([this] { call_setup_hook(); });
    return true;
}

void ShellApp::call_setup_hook() {
    // An absent hook is skipped, and a hook that returns false is fatal.
    if (builder_.setup_hook && !builder_.setup_hook(*handle_)) {
        fatal_error("the setup hook reported failure");
    }
}

bool ShellApp::OnExceptionInMainLoop() {
    fatal_current_exception();
}

void ShellApp::OnUnhandledException() {
    fatal_current_exception();
}

// Each member is checked because OnInit may not have created it.
void ShellApp::loop_ended() {
    if (relay_) {
        relay_->close();
    }
    if (host_) {
        host_->end_loop();
    }
}

}  // namespace vantrel::shell
