/*
 * Carries events from any thread to the UI thread. emit serialises the payload on the calling
 * thread, counts it in in_flight_, and posts work that on the UI thread uncounts it and hands name
 * and text to deliver_. close stops only new emissions; work already queued still delivers.
 */
#include "shell/bridge/event_relay.hpp"

#include "watch/json.hpp"

namespace vantrel::shell {

EventRelay::EventRelay(Post post, std::size_t max_in_flight)
    : post_(std::move(post)), max_in_flight_(max_in_flight) {}

void EventRelay::attach(Deliver deliver) {
    deliver_ = std::move(deliver);
}

bool EventRelay::emit(std::string_view event, const Json& payload) {
    if (!is_valid_event_name(event) || !open_.load()) {
        return false;
    }
    // fetch_add takes a slot before the check, so concurrent emitters never exceed the limit, and
    // a refused one returns its slot. With a limit of 64, the 65th waiting event sees 64 and backs
    // out.
    if (in_flight_.fetch_add(1) >= max_in_flight_) {
        in_flight_.fetch_sub(1);
        return false;
    }
    auto work = [self = shared_from_this(), name = std::string(event),
                 text = to_compact_text(payload)] {
        self->in_flight_.fetch_sub(1);
        if (self->deliver_) {
            self->deliver_(name, text);
        }
    };
    if (!post_(std::move(work))) {
        in_flight_.fetch_sub(1);
        return false;
    }
    return true;
}

void EventRelay::close() {
    open_.store(false);
}

EventSink EventRelay::sink_for(std::shared_ptr<EventRelay> relay) {
    return [relay = std::move(relay)](std::string_view event, const Json& payload) {
        return relay->emit(event, payload);
    };
}

}  // namespace vantrel::shell
