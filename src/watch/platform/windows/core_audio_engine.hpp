#pragma once

#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "watch/platform/windows/audio_engine.hpp"
#include "watch/platform/windows/com_ref.hpp"

namespace vantrel {

// The audio engine's calls made through Core Audio, in the multithreaded
// apartment of the thread that made it and calls it. Endpoints, session
// managers and notification registrations are kept from round to round, and
// dropped (unregistered) when their endpoint is no longer listed.
class CoreAudioEngine final : public AudioEngine {
  public:
    // Nothing when the device enumerator cannot be had (no audio service).
    static std::unique_ptr<CoreAudioEngine> create();
    ~CoreAudioEngine() override;

    HRESULT capture_endpoints(std::vector<CaptureEndpoint>& endpoints) override;
    HRESULT sessions(const std::wstring& endpoint, std::vector<AudioSession>& sessions) override;
    HRESULT watch_sessions(const std::wstring& endpoint, SessionListener& listener) override;

  private:
    struct WatchedSession {
        ComRef<IAudioSessionControl> control;
        ComRef<IAudioSessionEvents> events;
    };
    struct Endpoint {
        ComRef<IMMDevice> device;
        ComRef<IAudioSessionManager2> manager;
        ComRef<IAudioSessionNotification> made;  // registered while set
        std::map<std::wstring, WatchedSession> sessions;
    };

    explicit CoreAudioEngine(ComRef<IMMDeviceEnumerator> devices);
    HRESULT manager_of(const std::wstring& id, Endpoint*& endpoint);
    static void unregister(Endpoint& endpoint);

    ComRef<IMMDeviceEnumerator> devices_;
    std::map<std::wstring, Endpoint> endpoints_;
    SessionListener* listener_ = nullptr;
};

}  // namespace vantrel
