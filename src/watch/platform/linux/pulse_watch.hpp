#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/readings/capture_users.hpp"

namespace vantrel {

// What the table held at one read.
struct AudioTable {
    bool connected = false;
    // The first connection has listed what the server had, or has failed.
    bool settled = false;
    std::vector<AudioRecorder> recorders;
    std::vector<MicrophoneInfo>
        microphones;  // the sources that are no monitor, in the server's order
};

// One connection to a PulseAudio-protocol sound server (PulseAudio, or
// PipeWire's pulse server), on libpulse's threaded main loop, subscribed to
// the server's sources and recording streams ("source outputs"). What it
// learns goes into a small locked table; reading it never waits for the
// server, so a stuck server holds no caller. No server is started
// (PA_CONTEXT_NOAUTOSPAWN). With no server, or one that goes away, the table
// is empty, one line is logged, and the connection is tried again after a
// wait that doubles from RETRY_FIRST up to RETRY_LONGEST.
class PulseWatch {
  public:
    static constexpr std::chrono::milliseconds RETRY_FIRST{500};
    static constexpr std::chrono::milliseconds RETRY_LONGEST{8000};

    // `server`: as libpulse takes it ("unix:/path"); empty for libpulse's own
    // choice (PULSE_SERVER, client.conf, the user's runtime folder).
    explicit PulseWatch(std::string server = {});
    ~PulseWatch();
    PulseWatch(const PulseWatch&) = delete;
    PulseWatch& operator=(const PulseWatch&) = delete;

    // The streams recording now, and once each those that began and ended
    // since the last take.
    AudioTable take();
    // The streams recording now; takes nothing.
    AudioTable current() const;

    // Waits until the first connection has listed what the server had, or
    // has failed, for at most `limit`; whether it has.
    bool wait_settled(std::chrono::milliseconds limit) const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel
