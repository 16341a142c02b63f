#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/platform/windows/audio_engine.hpp"
#include "watch/readings/activity_table.hpp"

namespace vantrel {

// Who records from a capture endpoint, from the audio engine's sessions, and
// the endpoints as microphones. Rounds run on the thread that owns the engine
// (the audio thread in the program, the test's own in tests); the engine's
// notifications arrive on its threads; readers take from any thread.
class CaptureSessions final : public SessionListener {
  public:
    // `wake` asks for a round soon: a session was made, and its state events
    // are registered in a round (an event callback must not register one:
    // IAudioSessionNotification, Microsoft Learn).
    explicit CaptureSessions(std::function<void()> wake = {});

    // One round: the active capture endpoints, a watch for each one not seen
    // before, then each endpoint's sessions. False when the endpoints could
    // not be listed.
    bool refresh(AudioEngine& engine);

    struct Recorders {
        // The last round could list the sessions of at least one endpoint.
        bool available = false;
        // Recording now, or at a moment since the last take; ascending.
        std::vector<std::uint32_t> pids;
    };
    Recorders take();

    // The endpoints as the last round that could list them saw them, in the
    // system's order; nothing before any round could.
    std::optional<std::vector<MicrophoneInfo>> microphones() const;

    // Every endpoint answered E_NOTIMPL to the session calls (Wine): no later
    // round can list sessions, so readers need not ask for one.
    bool sessions_unimplemented() const;

    // The last round listed no capture endpoint at all: nobody can record
    // until one comes.
    bool no_endpoint() const;

    void session_changed(const std::wstring& endpoint, const AudioSession& session,
                         bool made) override;

  private:
    mutable std::mutex mutex_;
    ActivityTable table_;
    std::optional<std::vector<MicrophoneInfo>> microphones_;
    bool available_ = false;
    bool unimplemented_ = false;
    bool no_endpoint_ = false;
    // Endpoints whose watch was registered, or refused for good (E_NOTIMPL).
    // Rounds only.
    std::set<std::wstring> watched_;
    // What the last round logged, so that a state is logged once.
    std::optional<bool> logged_available_;
    std::function<void()> wake_;
};

}  // namespace vantrel
