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

// One X connection, kept for as long as it works, through which the active RandR
// monitors of the display named by DISPLAY are listed. Connecting happens on a
// thread of its own and a caller waits for it only briefly, and every answer has
// a deadline, so a display that cannot be reached or does not answer never holds
// up a scan. A broken connection is dropped; the next one is tried only after
// `retry_after`, or at once when DISPLAY names another display.
class RandrConnection {
  public:
    explicit RandrConnection(std::chrono::milliseconds retry_after);
    ~RandrConnection();
    RandrConnection(const RandrConnection&) = delete;
    RandrConnection& operator=(const RandrConnection&) = delete;

    // The monitors' names in the server's order (under Xvfb: "screen"). Nothing
    // when no X display can be reached right now or it lacks RandR 1.5.
    std::optional<std::vector<std::string>> monitors();

    // Connections opened so far, whether they worked or not.
    std::uint64_t connections_opened() const;

    // Whether a connection is being opened right now, on its own thread.
    bool opening() const;

    struct Link;  // an open connection: the X connection and its screen's root

  private:
    struct Shared;  // what the connecting thread shares with the callers
    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds retry_after_;
};

// The process's one connection, never closed: what list_attached_displays uses.
std::optional<std::vector<std::string>> list_randr_monitors();

}  // namespace vantrel
