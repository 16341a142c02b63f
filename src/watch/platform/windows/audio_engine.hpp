#pragma once

// The few calls of Windows' audio engine that the capture readings make,
// behind an interface of the program's own: CoreAudioEngine makes them, and
// tests script them (Wine answers E_NOTIMPL to the session calls).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// One active capture endpoint (a microphone, a line in, a virtual cable's
// output).
struct CaptureEndpoint {
    std::wstring id;          // IMMDevice::GetId
    std::wstring name;        // PKEY_Device_FriendlyName; empty when it has none
    std::wstring enumerator;  // PKEY_Device_EnumeratorName of its device; empty when unknown
};

// One audio session on a capture endpoint: a program's streams on it.
struct AudioSession {
    std::wstring key;  // IAudioSessionControl2::GetSessionInstanceIdentifier
    // IAudioSessionControl2::GetProcessId: the audio engine's own record of
    // the process (0 for the system-sounds session).
    std::uint32_t pid = 0;
    bool active = false;  // GetState is AudioSessionStateActive: it records now
};

// Hears of sessions as they come and change. Called on the audio engine's
// threads, never on the one that registered.
class SessionListener {
  public:
    virtual ~SessionListener() = default;
    // A session was made (`made`), or changed its state.
    virtual void session_changed(const std::wstring& endpoint, const AudioSession& session,
                                 bool made) = 0;
};

class AudioEngine {
  public:
    virtual ~AudioEngine() = default;
    // IMMDeviceEnumerator::EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE).
    virtual HRESULT capture_endpoints(std::vector<CaptureEndpoint>& endpoints) = 0;
    // The endpoint's sessions: IAudioSessionManager2::GetSessionEnumerator,
    // then each session's process and state. After a failure other than
    // E_NOTIMPL the endpoint starts afresh: its watch is gone.
    virtual HRESULT sessions(const std::wstring& endpoint, std::vector<AudioSession>& sessions) = 0;
    // IAudioSessionManager2::RegisterSessionNotification, and the state
    // events of each session listed or made from then on: `listener` hears of
    // them for as long as the endpoint is listed. Called before the first
    // sessions() of the endpoint, whose enumeration starts the notifications.
    virtual HRESULT watch_sessions(const std::wstring& endpoint, SessionListener& listener) = 0;
};

}  // namespace vantrel
