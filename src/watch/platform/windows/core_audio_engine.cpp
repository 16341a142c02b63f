/*
 * Lists the active capture endpoints and the audio sessions on each through Core Audio, and tells
 * a SessionListener when sessions appear or change state. capture_endpoints rebuilds the endpoint
 * map each round: it carries known entries over with their manager and registrations, and
 * unregisters those no longer listed. sessions and watch_sessions reach an endpoint's
 * IAudioSessionManager2 through manager_of, which activates it on first use, so an id must first
 * be listed by capture_endpoints. sessions registers a state sink for a newly seen session only
 * once watch_sessions has stored a listener, and keeps those registrations by session key between
 * rounds.
 */
#include "watch/platform/windows/core_audio_engine.hpp"

#include <propidl.h>

#include <utility>

namespace vantrel {
namespace {

// PKEY_Device_FriendlyName (functiondiscoverykeys_devpkey.h) and the
// endpoint's copy of its device's DEVPKEY_Device_EnumeratorName (devpkey.h),
// which mingw-w64 has only as a DEVPROPKEY; defined here, since
// DEFINE_PROPERTYKEY defines nothing without INITGUID.
constexpr PROPERTYKEY FRIENDLY_NAME = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
constexpr PROPERTYKEY ENUMERATOR_NAME = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 24};

// No endpoint has this many sessions; a bound for an answer that claims more.
constexpr int MOST_SESSIONS = 1024;
// The same kind of bound, for the count of capture endpoints that one listing claims.
constexpr UINT MOST_ENDPOINTS = 256;

// A text that the engine allocated with CoTaskMemAlloc, freed on every path.
struct TaskText {
    TaskText() = default;
    TaskText(const TaskText&) = delete;
    TaskText& operator=(const TaskText&) = delete;
    // Frees on every path whether or not a call filled text; CoTaskMemFree accepts null.
    ~TaskText() { CoTaskMemFree(text); }
    // A null text, left by a failed call, reads as empty.
    std::wstring value() const { return text != nullptr ? std::wstring(text) : std::wstring(); }
    LPWSTR text = nullptr;
};

// Holds a PROPVARIANT that GetValue fills, and clears it on every path so that a string it holds
// is freed. It cannot be copied, since two copies would clear the same value twice.
struct PropertyValue {
    PropertyValue() { PropVariantInit(&value); }
    PropertyValue(const PropertyValue&) = delete;
    PropertyValue& operator=(const PropertyValue&) = delete;
    ~PropertyValue() { PropVariantClear(&value); }
    PROPVARIANT value;
};

// Returns empty when the read fails, the value is not a wide string, or it is null. The text is
// copied into the returned string before `read` clears the PROPVARIANT.
std::wstring text_property(IPropertyStore* store, const PROPERTYKEY& key) {
    PropertyValue read;
    if (FAILED(store->GetValue(key, &read.value)) || read.value.vt != VT_LPWSTR ||
        read.value.pwszVal == nullptr) {
        return {};
    }
    return read.value.pwszVal;
}

// What one session is now. `index` keys a session whose instance cannot be
// read, within its enumeration.
bool read_session(IAudioSessionControl* control, int index, AudioSession& session) {
    // The instance identifier, process and state are read only through IAudioSessionControl2; a
    // control without it makes the session skipped by every caller.
    ComRef<IAudioSessionControl2> control2;
    if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2), control2.put_void()))) {
        return false;
    }
    TaskText key;
    // For example, the session at index 2 whose identifier cannot be read is keyed "#2"; from
    // OnSessionCreated the index is -1, giving "#-1".
    session.key = SUCCEEDED(control2->GetSessionInstanceIdentifier(&key.text))
                      ? key.value()
                      : L"#" + std::to_wstring(index);
    DWORD pid = 0;
    // AUDCLNT_S_NO_SINGLE_PROCESS succeeds too: a session of more than one
    // process gives the one that made it.
    session.pid = SUCCEEDED(control2->GetProcessId(&pid)) ? pid : 0;
    // Starts as inactive, so a failed GetState reads as not active.
    AudioSessionState state = AudioSessionStateInactive;
    session.active = SUCCEEDED(control2->GetState(&state)) && state == AudioSessionStateActive;
    return true;
}

// Tells the listener of each new session on one endpoint.
class SessionMadeSink final : public ComObject<IAudioSessionNotification> {
  public:
    // The endpoint id is copied so each notification names its endpoint; the listener is held by
    // reference and must outlive the registration.
    SessionMadeSink(std::wstring endpoint, SessionListener& listener)
        : endpoint_(std::move(endpoint)), listener_(listener) {}
    // Always answers S_OK; a null control, or one that read_session cannot read, is not reported.
    HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* control) override {
        AudioSession session;
        if (control != nullptr && read_session(control, -1, session)) {
            listener_.session_changed(endpoint_, session, /*made=*/true);
        }
        return S_OK;
    }

  private:
    std::wstring endpoint_;
    SessionListener& listener_;
};

// Tells the listener of each state change of one session.
class SessionStateSink final : public ComObject<IAudioSessionEvents> {
  public:
    // Keeps the session as it was read at registration. Each change reports that copy with only
    // `active` updated, so the key and pid stay as first read.
    SessionStateSink(std::wstring endpoint, AudioSession session, SessionListener& listener)
        : endpoint_(std::move(endpoint)), session_(std::move(session)), listener_(listener) {}
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override {
        AudioSession changed = session_;
        changed.active = state == AudioSessionStateActive;
        listener_.session_changed(endpoint_, changed, /*made=*/false);
        return S_OK;
    }
    // A disconnected session is reported as expired, which reads as not active.
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override {
        return OnStateChanged(AudioSessionStateExpired);
    }
    // Name, icon, volume and grouping changes are acknowledged and otherwise ignored.
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float, BOOL, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }

  private:
    std::wstring endpoint_;
    AudioSession session_;
    SessionListener& listener_;
};

}  // namespace

// Returns null when CoCreateInstance fails, so an engine that exists always has its device
// enumerator.
std::unique_ptr<CoreAudioEngine> CoreAudioEngine::create() {
    ComRef<IMMDeviceEnumerator> devices;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), devices.put_void()))) {
        return nullptr;
    }
    return std::unique_ptr<CoreAudioEngine>(new CoreAudioEngine(std::move(devices)));
}

CoreAudioEngine::CoreAudioEngine(ComRef<IMMDeviceEnumerator> devices)
    : devices_(std::move(devices)) {}

// Drops every sink registration before the members release the managers and controls.
CoreAudioEngine::~CoreAudioEngine() {
    for (auto& [id, endpoint] : endpoints_) {
        unregister(endpoint);
    }
}

// Unregisters each session's events sink, then the new-session sink when both it and the manager
// are set. The manager itself is kept, so the endpoint can be watched again without activating it
// anew.
void CoreAudioEngine::unregister(Endpoint& endpoint) {
    for (auto& [key, watched] : endpoint.sessions) {
        watched.control->UnregisterAudioSessionNotification(watched.events.get());
    }
    endpoint.sessions.clear();
    if (endpoint.made.get() != nullptr && endpoint.manager.get() != nullptr) {
        endpoint.manager->UnregisterSessionNotification(endpoint.made.get());
    }
    endpoint.made.reset();
}

// Appends to `endpoints` without clearing it. A failure of EnumAudioEndpoints or GetCount returns
// early and leaves endpoints_ untouched. Otherwise `kept` is built from this listing, and whatever
// is still in endpoints_ afterwards was not listed and is unregistered.
HRESULT CoreAudioEngine::capture_endpoints(std::vector<CaptureEndpoint>& endpoints) {
    ComRef<IMMDeviceCollection> collection;
    HRESULT result = devices_->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put());
    if (FAILED(result)) {
        return result;
    }
    UINT count = 0;
    if (FAILED(result = collection->GetCount(&count))) {
        return result;
    }
    std::map<std::wstring, Endpoint> kept;
    // At most MOST_ENDPOINTS items are looked at, even when GetCount claims more; an item whose
    // device or id cannot be read is neither returned nor kept.
    for (UINT i = 0; i < count && i < MOST_ENDPOINTS; ++i) {
        ComRef<IMMDevice> device;
        TaskText id;
        if (FAILED(collection->Item(i, device.put())) || FAILED(device->GetId(&id.text)) ||
            id.text == nullptr) {
            continue;
        }
        CaptureEndpoint endpoint{id.value(), {}, {}};
        ComRef<IPropertyStore> store;
        // The name and enumerator stay empty when the store cannot be opened.
        if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, store.put()))) {
            endpoint.name = text_property(store.get(), FRIENDLY_NAME);
            endpoint.enumerator = text_property(store.get(), ENUMERATOR_NAME);
        }
        auto known = endpoints_.find(endpoint.id);
        if (known != endpoints_.end()) {
            // extract moves the map node as it is, so the endpoint's manager and registered sinks
            // carry over untouched.
            kept.insert(endpoints_.extract(known));
        } else {
            // A new endpoint has only its device; manager_of activates its manager on first use.
            kept[endpoint.id].device = std::move(device);
        }
        endpoints.push_back(std::move(endpoint));
    }
    // What is left was unplugged or disabled.
    for (auto& [id, gone] : endpoints_) {
        unregister(gone);
    }
    endpoints_ = std::move(kept);
    return S_OK;
}

// Answers E_INVALIDARG for an id that the last capture_endpoints did not keep. Otherwise
// `endpoint` is set before any activation, and Activate runs only while the manager is unset, that
// is on first use or after sessions has reset it.
HRESULT CoreAudioEngine::manager_of(const std::wstring& id, Endpoint*& endpoint) {
    auto found = endpoints_.find(id);
    if (found == endpoints_.end()) {
        return E_INVALIDARG;
    }
    endpoint = &found->second;
    if (endpoint->manager.get() == nullptr) {
        return endpoint->device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER,
                                          nullptr, endpoint->manager.put_void());
    }
    return S_OK;
}

HRESULT CoreAudioEngine::watch_sessions(const std::wstring& id, SessionListener& listener) {
    // The listener is stored before anything can fail, so later sessions rounds register state
    // sinks even when this call returns an error.
    listener_ = &listener;
    Endpoint* endpoint = nullptr;
    HRESULT result = manager_of(id, endpoint);
    if (FAILED(result)) {
        return result;
    }
    ComRef<IAudioSessionNotification> made(new SessionMadeSink(id, listener));
    if (FAILED(result = endpoint->manager->RegisterSessionNotification(made.get()))) {
        return result;
    }
    // Kept in `made` only after registration succeeds, so unregister undoes only registrations
    // that were made.
    endpoint->made = std::move(made);
    return S_OK;
}

// Appends the endpoint's current sessions to `sessions`, and moves the state sinks of sessions
// still listed into the new map.
HRESULT CoreAudioEngine::sessions(const std::wstring& id, std::vector<AudioSession>& sessions) {
    Endpoint* endpoint = nullptr;
    HRESULT result = manager_of(id, endpoint);
    if (FAILED(result)) {
        return result;
    }
    ComRef<IAudioSessionEnumerator> listed;
    int count = 0;
    result = endpoint->manager->GetSessionEnumerator(listed.put());
    if (SUCCEEDED(result)) {
        // GetCount also starts the session notifications
        // (RegisterSessionNotification).
        result = listed->GetCount(&count);
    }
    if (FAILED(result)) {
        // E_NOTIMPL leaves the manager and registrations in place. Any other failure unregisters
        // everything and drops the manager, so the next call activates a new one.
        if (result != E_NOTIMPL) {
            // A manager of an audio service that restarted stays broken:
            // activated again, and watched again, at the next round.
            unregister(*endpoint);
            endpoint->manager.reset();
        }
        return result;
    }
    std::map<std::wstring, WatchedSession> watched;
    // At most MOST_SESSIONS are read; a session that cannot be got or read is neither listed nor
    // watched.
    for (int i = 0; i < count && i < MOST_SESSIONS; ++i) {
        ComRef<IAudioSessionControl> control;
        AudioSession session;
        if (FAILED(listed->GetSession(i, control.put())) || control.get() == nullptr ||
            !read_session(control.get(), i, session)) {
            continue;
        }
        auto known = endpoint->sessions.find(session.key);
        if (known != endpoint->sessions.end()) {
            // A session seen in the last round keeps its existing sink registration.
            watched.insert(endpoint->sessions.extract(known));
        } else if (listener_ != nullptr) {
            // A start or stop between two rounds is told by the session's own
            // events; registered here, on this thread, not in a callback.
            ComRef<IAudioSessionEvents> events(new SessionStateSink(id, session, *listener_));
            // Only a registered sink is kept. A session whose registration fails is still listed,
            // and because it is not in `watched` it is tried again next round.
            if (SUCCEEDED(control->RegisterAudioSessionNotification(events.get()))) {
                watched[session.key] = {std::move(control), std::move(events)};
            }
        }
        // Listed whether or not it is watched; before watch_sessions has stored a listener, no
        // session is watched.
        sessions.push_back(std::move(session));
    }
    // Sessions no longer listed have expired.
    for (auto& [key, gone] : endpoint->sessions) {
        // Whatever is left here was not listed this round, so its sink is unregistered before the
        // map is replaced.
        gone.control->UnregisterAudioSessionNotification(gone.events.get());
    }
    endpoint->sessions = std::move(watched);
    return S_OK;
}

}  // namespace vantrel
