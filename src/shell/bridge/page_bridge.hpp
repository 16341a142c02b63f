#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/access/page_operation.hpp"
#include "shell/access/page_url.hpp"
#include "shell/app/app_config.hpp"
#include "shell/app/app_handle.hpp"
#include "shell/app/command.hpp"
#include "shell/bridge/worker_pool.hpp"

namespace vantrel::shell {

// One message from the bridge script of the top document.
struct PageMessage {
    std::string page_url;  // the sending document's address, as the platform reports it
    std::string token;     // the sending document's bridge token
    std::string body;      // the wire message, untrusted
    // The call's id as the bridge script read it beside the body, so that
    // a body that cannot be decoded is still answered; none when absent or
    // not a valid id.
    std::optional<std::uint64_t> id = std::nullopt;
};

// What the bridge needs from the window it serves. Everything but
// post_to_ui is called on the UI thread only.
class BridgeWindow {
  public:
    virtual ~BridgeWindow() = default;
    // The address of the document the main frame shows now (not that of a
    // navigation still loading); empty when the window is gone.
    virtual std::string main_frame_url() const = 0;
    // Runs script in the bridge's world of the top document.
    virtual void run_bridge_script(const std::string& script) = 0;
    // A window query, the maximize toggle or a window change.
    virtual CommandReply window_operation(PageOperation operation, const Json& args) = 0;
    // Queues work for the UI thread. Safe from any thread; returns false
    // once the event loop has ended.
    virtual bool post_to_ui(std::function<void()> work) = 0;
};

// Whether a page at this address may perform this operation in this window.
using AccessCheck =
    std::function<bool(std::string_view window, std::string_view page_url, PageOperation)>;

struct BridgeSettings {
    std::string window_label;
    AppIdentity identity;
    AccessCheck may;
    // The application's own pages: only a document of this origin, shown
    // in the main frame, becomes the current document.
    Origin own_origin;
    std::size_t max_queued_calls = 64;
    // Run on a worker of their own as they arrive, not in order with the rest.
    std::set<std::string, std::less<>> unordered_commands;
};

// The shell's side of the page API for one window: checks every call
// against the access rules at the moment it arrives, runs the window's
// commands one after another on one worker thread, in the order they
// arrived (those declared unordered on another, as they arrive), answers on
// the UI thread, and keeps the page's event listeners. A reply's
// after_answer runs on the command's worker once the answer is queued, so
// that the events it emits reach the page after the answer.
//
// A listener belongs to the document that registered it, known by its
// bridge token. The own document that spoke last is the current one: a
// token never seen before, from a document of the own origin that the main
// frame shows, means a new document, so the listeners of every earlier one
// are dropped and their tokens retired. A document of another origin is
// answered (with refusals) but never made current, so it neither retires
// the own document nor takes the events held after a lost page.
// Navigations inside a document (history.pushState, a hash change) keep the
// token and so the listeners. Answers and events go to the current document
// only; messages from a retired document are dropped. An event sent while
// no listener of the current document takes it is lost, except after a lost
// page (hold_events_for_reload).
class PageBridge {
  public:
    PageBridge(BridgeSettings settings, CommandHandler handler, AppHandle app,
               BridgeWindow& window);

    // UI thread. Malformed or refused messages are answered with an error
    // when they carry an id, and dropped otherwise.
    void on_page_message(const PageMessage& message);

    // UI thread: delivers one event to every listener of its name, as long
    // as the main frame shows one of the application's own pages.
    void deliver_event(std::string_view event, std::string_view payload_text);

    // UI thread: the page's web process is gone and the host reloads the
    // page. The lost document is retired; from now on events that no
    // listener of the current document takes are held, at most
    // MAX_HELD_EVENTS, the oldest dropped first. When the next document (the
    // reloaded one) listens to an event, the held events of that name go to
    // that listener, in order. The hold ends, dropping what is left, when
    // that document is replaced in turn.
    void hold_events_for_reload();

    // Number of listeners now registered (for tests and diagnostics).
    std::size_t listener_count() const { return listeners_.size(); }

    static constexpr std::size_t MAX_HELD_EVENTS = 64;

  private:
    struct Listener {
        std::string event;
        std::string token;
    };

    struct HeldEvent {
        std::string event;
        std::string payload_text;
    };

    // What the reloaded document gets of the events sent while it was gone.
    struct Hold {
        // The document that takes the held events; empty until the first
        // message of a document after the loss.
        std::string token;
        std::deque<HeldEvent> events;
    };

    void answer(const std::string& token, std::uint64_t id, const CommandReply& reply);
    void answer_granted(const std::string& token, std::uint64_t id, PageOperation operation,
                        const CommandReply& reply);
    bool allowed(const PageMessage& message, PageOperation operation) const;
    void run_command(const PageMessage& message, std::uint64_t id, std::string command, Json args);
    CommandReply unlisten(const std::string& token, std::uint64_t listener, std::string_view event);
    CommandReply app_operation(PageOperation operation) const;
    // False for a retired document; makes a new own one current.
    bool admit_document(const PageMessage& message);
    void retire_current_document();
    void send_event(std::uint64_t listener, const std::string& token, std::string_view event,
                    std::string_view payload_text);
    void hold_event(std::string_view event, std::string_view payload_text);
    void deliver_held_events(std::uint64_t listener, const std::string& token,
                             std::string_view event);

    BridgeSettings settings_;
    CommandHandler handler_;
    AppHandle app_;
    BridgeWindow& window_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_listener_ = 1;
    std::string current_token_;
    // Recent documents only: a late message from an older one is harmless,
    // since its answer finds no document with its token.
    std::deque<std::string> retired_tokens_;
    std::optional<Hold> hold_;
    // Last members: their threads are joined before the rest goes away.
    std::unique_ptr<WorkerPool> unordered_worker_;  // only with unordered commands
    std::unique_ptr<WorkerPool> worker_;
};

// The shell's refusal of an operation that no grant allows.
std::string refusal_message(PageOperation operation, std::string_view window,
                            std::string_view detail);

}  // namespace vantrel::shell
