/*
 * Keeps an activity table of capture sessions, one source per endpoint id, that rounds of refresh
 * fill, the engine's session notifications update between rounds, and take drains. A round lists
 * the endpoints, prunes the table and the watch set to them, registers a watch on each new
 * endpoint, then replaces each endpoint's rows with its sessions as listed now. Everything readers
 * see sits behind mutex_, while watched_ and logged_available_ are used only inside refresh. A
 * made session asks for a round through wake_, so that its events get registered there.
 */
#include "watch/platform/windows/capture_sessions.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "watch/diagnostics.hpp"
#include "watch/platform/windows/wide_text.hpp"
#include "watch/readings/capture_users.hpp"

namespace vantrel {
namespace {

std::vector<StreamState> streams_of(const std::vector<AudioSession>& sessions) {
    std::vector<StreamState> streams;
    streams.reserve(sessions.size());
    for (const AudioSession& session : sessions) {
        streams.push_back({wide_to_utf8(session.key), session.pid, session.active});
    }
    return streams;
}

// Fits "0x" and eight hex digits plus the terminator in the 16 bytes.
std::string hex(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

CaptureSessions::CaptureSessions(std::function<void()> wake) : wake_(std::move(wake)) {}

bool CaptureSessions::refresh(AudioEngine& engine) {
    std::vector<CaptureEndpoint> endpoints;
    const HRESULT listed = engine.capture_endpoints(endpoints);
    if (FAILED(listed)) {
        // Nothing known of this round: the microphones stay as last listed,
        // and no session counts as recording on an unknown endpoint.
        const std::lock_guard lock(mutex_);
        table_.keep_only_sources({});
        available_ = false;
        return false;
    }
    // An endpoint without a name is still a source whose sessions count; it is just not shown as a
    // microphone.
    std::vector<MicrophoneInfo> microphones;
    std::vector<std::string> sources;
    for (const CaptureEndpoint& endpoint : endpoints) {
        if (!endpoint.name.empty()) {
            microphones.push_back({wide_to_utf8(endpoint.name),
                                   is_virtual_audio_enumerator(wide_to_utf8(endpoint.enumerator))});
        }
        sources.push_back(wide_to_utf8(endpoint.id));
    }
    bool unimplemented = false;
    {
        const std::lock_guard lock(mutex_);
        no_endpoint_ = endpoints.empty();
        microphones_ = std::move(microphones);
        table_.keep_only_sources(sources);
        // Once a round saw every endpoint answer E_NOTIMPL, later rounds only refresh the endpoint
        // list and the microphones, and skip the session calls.
        unimplemented = unimplemented_;
    }
    if (unimplemented) {
        return true;
    }
    // Dropping endpoints that left makes one that comes back be watched afresh.
    std::erase_if(watched_, [&](const std::wstring& id) {
        return std::none_of(endpoints.begin(), endpoints.end(),
                            [&](const CaptureEndpoint& endpoint) { return endpoint.id == id; });
    });
    bool listed_any = false;
    std::size_t not_implemented = 0;
    HRESULT last_failure = S_OK;
    for (const CaptureEndpoint& endpoint : endpoints) {
        // Registered before the first enumeration, which starts the
        // notifications (IAudioSessionManager2::RegisterSessionNotification).
        if (!watched_.contains(endpoint.id)) {
            const HRESULT watched = engine.watch_sessions(endpoint.id, *this);
            // A refused watch (E_NOTIMPL) is marked as watched too, so it is not asked for again
            // each round.
            if (SUCCEEDED(watched) || watched == E_NOTIMPL) {
                watched_.insert(endpoint.id);
            }
        }
        std::vector<AudioSession> sessions;
        const HRESULT answered = engine.sessions(endpoint.id, sessions);
        if (FAILED(answered)) {
            not_implemented += answered == E_NOTIMPL ? 1 : 0;
            last_failure = answered;
            sessions.clear();  // an endpoint that cannot say has no one recording
            if (answered != E_NOTIMPL) {
                // The engine starts the endpoint afresh (the audio service
                // may have restarted): watched again at the next round.
                watched_.erase(endpoint.id);
            }
        }
        listed_any = listed_any || SUCCEEDED(answered);
        // Locked per endpoint, after the engine calls, so readers wait only for the table update.
        const std::lock_guard lock(mutex_);
        table_.replace_source(wide_to_utf8(endpoint.id), streams_of(sessions));
    }
    // With two endpoints both answering E_NOTIMPL, not_implemented is 2 and equals the count, so
    // unimplemented; if one answers at all, it is false. With no endpoints, it is false.
    const bool none_implemented = !endpoints.empty() && not_implemented == endpoints.size();
    {
        const std::lock_guard lock(mutex_);
        available_ = listed_any;
        unimplemented_ = none_implemented;
    }
    // logged_available_ starts empty, so the first round always logs; after that, only a flip of
    // listed_any does.
    if (logged_available_ != listed_any) {
        logged_available_ = listed_any;
        write_line(listed_any ? "[Capture] audio sessions: listed"
                   : endpoints.empty()
                       ? "[Capture] audio sessions: no capture endpoint; the privacy settings' "
                         "record stands in"
                       : "[Capture] audio sessions: not listed (" + hex(last_failure) +
                             "); the privacy settings' record stands in");
    }
    return true;
}

CaptureSessions::Recorders CaptureSessions::take() {
    const std::lock_guard lock(mutex_);
    Recorders recorders;
    recorders.available = available_;
    // The table hands over the pids seen since the previous take, so each reading consumes them.
    recorders.pids = table_.take();
    return recorders;
}

std::optional<std::vector<MicrophoneInfo>> CaptureSessions::microphones() const {
    const std::lock_guard lock(mutex_);
    return microphones_;
}

bool CaptureSessions::no_endpoint() const {
    const std::lock_guard lock(mutex_);
    return no_endpoint_;
}

bool CaptureSessions::sessions_unimplemented() const {
    const std::lock_guard lock(mutex_);
    return unimplemented_;
}

void CaptureSessions::session_changed(const std::wstring& endpoint, const AudioSession& session,
                                      bool made) {
    {
        const std::lock_guard lock(mutex_);
        table_.update(wide_to_utf8(endpoint),
                      {wide_to_utf8(session.key), session.pid, session.active});
    }
    // Called after the lock is released, so the callback can reach this object's locked members
    // without deadlock.
    if (made && wake_) {
        wake_();
    }
}

}  // namespace vantrel
