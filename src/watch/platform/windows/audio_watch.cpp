#include "watch/platform/windows/audio_watch.hpp"

#include <atomic>
#include <chrono>
#include <memory>

#include "watch/platform/windows/core_audio_engine.hpp"
#include "watch/platform/windows/round_thread.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The first round starts the thread and loads the audio engine's libraries;
// later ones list a few endpoints.
constexpr auto FIRST_ROUND_WAIT = 2000ms;
constexpr auto ROUND_WAIT = 250ms;
constexpr unsigned NO_ENDPOINT_ROUND_EVERY = 5;

// A machine without an audio service: no endpoint, so no microphone, and no
// sessions to list.
class NoAudioEngine final : public AudioEngine {
  public:
    HRESULT capture_endpoints(std::vector<CaptureEndpoint>&) override { return S_OK; }
    HRESULT sessions(const std::wstring&, std::vector<AudioSession>&) override { return E_NOTIMPL; }
    HRESULT watch_sessions(const std::wstring&, SessionListener&) override { return E_NOTIMPL; }
};

class AudioWatch {
  public:
    void fresh_round() {
        thread_.ask_and_wait(answered_once_.load() ? ROUND_WAIT : FIRST_ROUND_WAIT);
    }

    // A round per scan while there are endpoints to record from; with none,
    // at every fifth scan, to find one that came.
    void round_for_recorders() {
        if (sessions.sessions_unimplemented()) {
            return;
        }
        if (sessions.no_endpoint() && ++scans_without_endpoint_ < NO_ENDPOINT_ROUND_EVERY) {
            return;
        }
        scans_without_endpoint_ = 0;
        fresh_round();
    }

    CaptureSessions sessions{[this] { thread_.ask(); }};

  private:
    void round() {
        if (engine_ == nullptr) {
            // Tried again at each round: the audio service may start later.
            engine_ = CoreAudioEngine::create();
        }
        if (engine_ != nullptr) {
            if (!sessions.refresh(*engine_)) {
                engine_.reset();  // made again at the next round
            }
        } else {
            NoAudioEngine none;
            sessions.refresh(none);
        }
        answered_once_.store(true);
    }

    std::unique_ptr<AudioEngine> engine_;  // the round thread's only
    std::atomic<bool> answered_once_{false};
    unsigned scans_without_endpoint_ = 0;  // read_capture_use's, which it serialises
    RoundThread thread_{"audio-sessions", [this] { round(); }};  // last: its rounds use the above
};

// Never destroyed: its thread and the engine's registrations last as long as
// the process, and a destructor at exit would wait for a thread that may be
// stuck in the audio service.
AudioWatch& audio_watch() {
    static AudioWatch* const watch = new AudioWatch();
    return *watch;
}

}  // namespace

CaptureSessions::Recorders take_recorders() {
    AudioWatch& watch = audio_watch();
    watch.round_for_recorders();
    return watch.sessions.take();
}

std::optional<std::vector<MicrophoneInfo>> list_microphones() {
    AudioWatch& watch = audio_watch();
    watch.fresh_round();
    return watch.sessions.microphones();
}

}  // namespace vantrel
