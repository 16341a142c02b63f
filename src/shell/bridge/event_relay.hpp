#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app/app_handle.hpp"

namespace vantrel::shell {

// Carries events from any thread to the UI thread without waiting for it:
// the payload is written as JSON text on the emitting thread, then queued.
// Create with std::make_shared: queued work keeps the relay alive.
class EventRelay : public std::enable_shared_from_this<EventRelay> {
  public:
    using Post = std::function<bool(std::function<void()>)>;  // false once the loop has ended
    using Deliver = std::function<void(std::string_view event, std::string_view payload_text)>;

    // At most max_in_flight events wait for the UI thread; beyond that an
    // emission fails instead of growing the queue without bound.
    EventRelay(Post post, std::size_t max_in_flight);

    // UI thread, before the first emission: where events go.
    void attach(Deliver deliver);

    // Any thread. False when the name is invalid, the relay is closed or full.
    bool emit(std::string_view event, const Json& payload);

    // No further events are accepted (the event loop is ending).
    void close();

    // An EventSink for AppHandle that forwards here.
    static EventSink sink_for(std::shared_ptr<EventRelay> relay);

  private:
    Post post_;
    Deliver deliver_;
    std::size_t max_in_flight_;
    std::atomic<std::size_t> in_flight_{0};
    std::atomic<bool> open_{true};
};

}  // namespace vantrel::shell
