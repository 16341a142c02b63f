#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What a listing learnt about the X display that DISPLAY names.
struct RandrListing {
    enum class State {
        // `monitors` is RandR's answer: this one, or, when this listing failed or
        // came too late, the last one for this DISPLAY. Once a display has
        // answered, its monitors are always named the same way.
        answered,
        // There is no X display with RandR 1.5 to ask: DISPLAY is unset or names
        // no server that accepts a connection, or the server is too old.
        no_x_display,
        // A display is there, or may be, but has not answered yet (the first
        // connection is still being opened, or the server is silent).
        not_answered,
    };
    State state = State::not_answered;
    std::vector<std::string> monitors;
};

// One X connection, kept for as long as it works, through which the active RandR
// monitors of the display named by DISPLAY are listed. Connecting happens on a
// thread of its own and a caller waits for it only briefly, and every answer has
// a deadline, so a display that cannot be reached or does not answer never holds
// up a scan. A broken connection is dropped; the next one is tried only after
// `retry_after`, or at once when DISPLAY names another display. Meanwhile the
// display's last answer stands.
//
// The server tells the connection of every change to its screen, CRTCs,
// outputs and monitors, so a listing asks it again only after such a notice,
// and after `refresh_after` in any case; a listing without either costs one
// read of the connection, which also finds a server that has gone. Where the
// notices cannot be selected, every listing asks.
class RandrConnection {
  public:
    // For servers that fail to tell a change: at most this late then.
    static constexpr std::chrono::milliseconds REFRESH_AFTER{30'000};

    // `refresh_after` 0: every listing asks the server.
    explicit RandrConnection(std::chrono::milliseconds retry_after,
                             std::chrono::milliseconds refresh_after = REFRESH_AFTER);
    ~RandrConnection();
    RandrConnection(const RandrConnection&) = delete;
    RandrConnection& operator=(const RandrConnection&) = delete;

    // The monitors' names in the server's order (under Xvfb: "screen").
    RandrListing monitors();

    // Connections opened so far, whether they worked or not.
    std::uint64_t connections_opened() const;

    // How many times the server has been asked for its monitors.
    std::uint64_t queries() const;

    // Whether a connection is being opened right now, on its own thread.
    bool opening() const;

    struct Link;  // an open connection: the X connection and its screen's root

  private:
    struct Shared;  // what the connecting thread shares with the callers
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds retry_after_;
    std::chrono::milliseconds refresh_after_;
};

// The process's one connection, never closed: what list_attached_displays uses.
RandrConnection& process_randr_connection();

// A listing through that connection.
RandrListing list_randr_monitors();

}  // namespace vantrel
