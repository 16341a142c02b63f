#include "shell/bridge/page_bridge.hpp"

#include <algorithm>
#include <variant>

#include "shell/bridge/bridge_message.hpp"
#include "shell/bridge/bridge_script.hpp"

namespace vantrel::shell {

namespace {

// Documents whose late messages are recognised as stale.
constexpr std::size_t RETIRED_TOKENS_KEPT = 32;

std::string answer_text(std::uint64_t id, const CommandReply& reply) {
    Json answer = Json::object();
    answer["id"] = id;
    answer["ok"] = reply.ok;
    answer["value"] = reply.value;
    return to_compact_text(answer);
}

}  // namespace

std::string refusal_message(PageOperation operation, std::string_view window,
                            std::string_view detail) {
    std::string what;
    switch (operation) {
        case PageOperation::invoke_command:
            what = "command " + std::string(detail);
            break;
        case PageOperation::listen_event:
        case PageOperation::unlisten_event:
            what = std::string(operation_name(operation)) + " to event " + std::string(detail);
            break;
        default:
            what = std::string(operation_name(operation));
            break;
    }
    return "not allowed: " + what + " is not granted to this page in window " + std::string(window);
}

PageBridge::PageBridge(BridgeSettings settings, CommandHandler handler, AppHandle app,
                       BridgeWindow& window)
    : settings_(std::move(settings)),
      handler_(std::move(handler)),
      app_(std::move(app)),
      window_(window),
      unordered_worker_(
          settings_.unordered_commands.empty()
              ? nullptr
              : std::make_unique<WorkerPool>(1, settings_.max_queued_calls, "shell-unordered")),
      worker_(std::make_unique<WorkerPool>(1, settings_.max_queued_calls, "shell-worker")) {}

bool PageBridge::admit_document(const PageMessage& message) {
    const std::string& token = message.token;
    if (token == current_token_) {
        return true;
    }
    if (std::find(retired_tokens_.begin(), retired_tokens_.end(), token) != retired_tokens_.end()) {
        return false;
    }
    // The origin is checked before the document is admitted: a sign-in
    // page of another origin on the way back after a lost page would
    // otherwise retire the own document and take the events held for it.
    if (!has_origin(message.page_url, settings_.own_origin) ||
        !has_origin(window_.main_frame_url(), settings_.own_origin)) {
        return true;  // heard, and refused, as a document of its own
    }
    retire_current_document();
    current_token_ = token;
    if (hold_) {
        if (hold_->token.empty()) {
            hold_->token = token;  // the reloaded document
        } else {
            hold_.reset();  // an ordinary navigation away from it
        }
    }
    return true;
}

void PageBridge::retire_current_document() {
    if (!current_token_.empty()) {
        retired_tokens_.push_back(std::move(current_token_));
        if (retired_tokens_.size() > RETIRED_TOKENS_KEPT) {
            retired_tokens_.pop_front();
        }
        current_token_.clear();
    }
    listeners_.clear();
}

void PageBridge::hold_events_for_reload() {
    // The lost document can take nothing more; whatever it still had in
    // flight finds its token retired.
    retire_current_document();
    if (hold_) {
        hold_->token.clear();  // lost again: the next document takes over the hold
    } else {
        hold_.emplace();
    }
}

bool PageBridge::allowed(const PageMessage& message, PageOperation operation) const {
    // Both the sending document and the document the main frame shows now
    // must be the application's own: a message still in flight from a page
    // that has since been replaced gets nothing either way.
    return settings_.may(settings_.window_label, message.page_url, operation) &&
           settings_.may(settings_.window_label, window_.main_frame_url(), operation);
}

void PageBridge::on_page_message(const PageMessage& message) {
    if (!is_bridge_token(message.token)) {
        return;  // not from the bridge script: nowhere to answer
    }
    if (!admit_document(message)) {
        return;  // from a document that is gone
    }
    auto decoded = decode_bridge_message(message.body);
    if (auto* error = std::get_if<DecodeError>(&decoded)) {
        // A body that cannot be read still has the id posted beside it.
        if (const auto id = error->id ? error->id : message.id) {
            answer(message.token, *id, CommandReply::error(error->message));
        }
        return;
    }
    BridgeMessage& call = std::get<BridgeMessage>(decoded);
    const std::string& subject =
        call.operation == PageOperation::invoke_command ? call.command : call.event;
    if (!allowed(message, call.operation)) {
        answer(
            message.token, call.id,
            CommandReply::error(refusal_message(call.operation, settings_.window_label, subject)));
        return;
    }
    switch (call.operation) {
        case PageOperation::invoke_command:
            run_command(message, call.id, std::move(call.command), std::move(call.args));
            return;
        case PageOperation::listen_event: {
            const std::uint64_t listener = next_listener_++;
            listeners_[listener] = Listener{call.event, message.token};
            answer_granted(message.token, call.id, call.operation, CommandReply::success(listener));
            deliver_held_events(listener, message.token, call.event);
            return;
        }
        case PageOperation::unlisten_event:
            answer_granted(message.token, call.id, call.operation,
                           unlisten(message.token, call.listener, call.event));
            return;
        case PageOperation::app_identifier:
        case PageOperation::app_name:
        case PageOperation::app_version:
            answer_granted(message.token, call.id, call.operation, app_operation(call.operation));
            return;
        default:
            answer_granted(message.token, call.id, call.operation,
                           window_.window_operation(call.operation, call.args));
            return;
    }
}

void PageBridge::run_command(const PageMessage& message, std::uint64_t id, std::string command,
                             Json args) {
    WorkerPool& worker =
        settings_.unordered_commands.contains(command) ? *unordered_worker_ : *worker_;
    auto task = [this, token = message.token, id, command = std::move(command),
                 args = std::move(args)] {
        const CommandCall call{command, args, app_};
        std::optional<CommandReply> reply = handler_ ? handler_(call) : std::nullopt;
        CommandReply answered = reply ? std::move(*reply) : unknown_command_error(command);
        std::function<void()> after_answer = std::move(answered.after_answer);
        window_.post_to_ui([this, token, id, answered = std::move(answered)] {
            answer_granted(token, id, PageOperation::invoke_command, answered);
        });
        // The UI thread runs its work in the order it was queued, so events
        // emitted from here reach the page after the answer.
        if (after_answer) {
            after_answer();
        }
    };
    if (!worker.submit(std::move(task))) {
        answer(message.token, id, CommandReply::error("too many calls in progress"));
    }
}

CommandReply PageBridge::unlisten(const std::string& token, std::uint64_t listener,
                                  std::string_view event) {
    auto found = listeners_.find(listener);
    if (found == listeners_.end() || found->second.token != token || found->second.event != event) {
        return CommandReply::error("unknown listener " + std::to_string(listener) + " for event " +
                                   std::string(event));
    }
    listeners_.erase(found);
    return CommandReply::success(nullptr);
}

CommandReply PageBridge::app_operation(PageOperation operation) const {
    switch (operation) {
        case PageOperation::app_identifier:
            return CommandReply::success(settings_.identity.identifier);
        case PageOperation::app_name:
            return CommandReply::success(settings_.identity.product_name);
        default:
            return CommandReply::success(settings_.identity.version_text);
    }
}

void PageBridge::deliver_event(std::string_view event, std::string_view payload_text) {
    bool taken = false;
    if (!listeners_.empty() && settings_.may(settings_.window_label, window_.main_frame_url(),
                                             PageOperation::listen_event)) {
        for (const auto& [id, listener] : listeners_) {
            if (listener.event == event && listener.token == current_token_) {
                send_event(id, listener.token, event, payload_text);
                taken = true;
            }
        }
    }
    if (!taken && hold_) {
        hold_event(event, payload_text);
    }
}

void PageBridge::send_event(std::uint64_t listener, const std::string& token,
                            std::string_view event, std::string_view payload_text) {
    // The payload is already JSON text; it is spliced in, not re-parsed.
    const std::string text = "{\"listener\":" + std::to_string(listener) +
                             ",\"event\":" + to_compact_text(Json(std::string(event))) +
                             ",\"payload\":" + std::string(payload_text) + "}";
    window_.run_bridge_script(event_script(token, text));
}

void PageBridge::hold_event(std::string_view event, std::string_view payload_text) {
    hold_->events.push_back(HeldEvent{std::string(event), std::string(payload_text)});
    if (hold_->events.size() > MAX_HELD_EVENTS) {
        hold_->events.pop_front();
    }
}

void PageBridge::deliver_held_events(std::uint64_t listener, const std::string& token,
                                     std::string_view event) {
    if (!hold_ || hold_->token != token) {
        return;
    }
    auto& held = hold_->events;
    for (auto at = held.begin(); at != held.end();) {
        if (at->event == event) {
            send_event(listener, token, event, at->payload_text);
            at = held.erase(at);
        } else {
            ++at;
        }
    }
}

void PageBridge::answer_granted(const std::string& token, std::uint64_t id, PageOperation operation,
                                const CommandReply& reply) {
    // What a granted call returns goes only to the application's own page,
    // and only while the document that asked is still the current one.
    if (token == current_token_ &&
        settings_.may(settings_.window_label, window_.main_frame_url(), operation)) {
        answer(token, id, reply);
    }
}

void PageBridge::answer(const std::string& token, std::uint64_t id, const CommandReply& reply) {
    window_.run_bridge_script(answer_script(token, answer_text(id, reply)));
}

}  // namespace vantrel::shell
