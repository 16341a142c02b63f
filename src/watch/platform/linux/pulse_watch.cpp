/*
 * Keeps a live table of microphones and recording streams from a PulseAudio-protocol sound server,
 * filled by libpulse callbacks on the threaded main loop's thread and read by callers under a
 * mutex. Once connected, ready asks for the watch's own client and then the server info;
 * on_server_info then requests the source and source-output lists. Each stream seen starts a
 * client lookup held in pending until finish turns it into a recorder. Subscription events keep
 * the table current afterwards. settled turns true once both lists have ended and no lookups
 * remain, or when connecting fails, and this wakes wait_settled.
 */
#include "watch/platform/linux/pulse_watch.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>

#include "watch/diagnostics.hpp"
#include "watch/platform/linux/fd_links.hpp"
#include "watch/platform/linux/unix_peers.hpp"
#include "watch/readings/audio_claims.hpp"

namespace vantrel {
namespace {

// Copies each key whose value pa_proplist_gets returns as a string; other keys are skipped, and a
// null list gives an empty map.
AudioProperties properties_of(const pa_proplist* list) {
    AudioProperties properties;
    if (list == nullptr) {
        return properties;
    }
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) {
            properties.emplace(key, value);
        }
    }
    return properties;
}

// Releases only our reference: the request still runs and answers through its callback. A null
// operation, meaning the request was never sent, is ignored.
void drop(pa_operation* operation) {
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
}

}  // namespace

// Everything but the table runs on the loop's thread, or under its lock.
// Each libpulse callback is noexcept: nothing may unwind through libpulse.
struct PulseWatch::Impl {
    // taken is set once a take() has reported the recorder, so that its end does not report it a
    // second time through ended_untaken.
    struct Stream {
        AudioRecorder recorder;
        bool taken = false;
    };
    // A stream whose client is being asked for.
    struct Pending {
        // on_client receives only the Pending pointer, so this pointer is its way back to the
        // watch.
        Impl* impl = nullptr;
        std::uint32_t index = 0;
        AudioProperties stream;
        AudioProperties client;
        bool removed = false;  // ended before its client answered
    };

    std::string server;
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    // One timer for the whole watch: created on the first retry and restarted for each later one.
    pa_time_event* retry = nullptr;
    // The delay for the next retry: doubled after each use and reset to RETRY_FIRST by ready.
    std::chrono::milliseconds wait = RETRY_FIRST;
    bool down_logged = false;
    bool on_pipewire = false;
    std::optional<std::string> socket_path;
    AudioProperties own_client;               // the watch's own connection's client
    std::optional<std::uint32_t> server_pid;  // PipeWire's pulse server (pulse_server_pid)
    // A list, so that an entry's address, passed as callback data, stays valid while other entries
    // are added or removed.
    std::list<Pending> pending;

    // The table the readers take.
    mutable std::mutex mutex;
    bool connected = false;
    std::map<std::uint32_t, Stream> streams;
    EndedRecorders ended_untaken;
    std::map<std::uint32_t, MicrophoneInfo> microphones;
    // The first connection has listed what the server had, or has failed.
    bool settled = false;
    std::condition_variable settled_changed;
    // Set to 2 by on_server_info, one for each initial list; list_ended counts it down.
    int lists_pending = 0;  // loop thread

    // settled is set under the lock before notifying, so a wait_settled predicate cannot miss it.
    void settle() {
        {
            std::lock_guard lock(mutex);
            settled = true;
        }
        settled_changed.notify_all();
    }

    // Both conditions are needed: once both lists have ended, a client lookup still in flight
    // holds settling back until its finish.
    void maybe_settle() {
        if (lists_pending == 0 && pending.empty()) {
            settle();
        }
    }

    // If pa_context_new fails there is no context for lost() to act on, so the retry is scheduled
    // here directly.
    void connect() {
        context = pa_context_new(api, "vantrel watch");
        if (context == nullptr) {
            log_down("no context");
            schedule_retry();
            return;
        }
        pa_context_set_state_callback(context, on_state, this);
        pa_context_set_subscribe_callback(context, on_event, this);
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            lost();
        }
    }

    void forget_context() {
        if (context == nullptr) {
            return;
        }
        // The callbacks are cleared first so that the disconnect's state change does not re-enter
        // on_state and lost.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        // Cancels the requests in flight: their callbacks are not called.
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        // The entries can never finish, because their client callbacks will not run.
        pending.clear();
    }

    // Logs once per outage; ready clears down_logged so the next outage is logged again.
    void log_down(const char* reason) {
        if (!down_logged) {
            down_logged = true;
            write_line(std::string("[Audio] no sound server to read (") + reason +
                       "); trying again in the background");
        }
    }

    // No server, or it went away: nothing is known, and the server is asked
    // again later.
    void lost() {
        if (context == nullptr) {
            return;  // told already: a failed connect also reports its state
        }
        // The error is read before forget_context releases the context.
        log_down(pa_strerror(pa_context_errno(context)));
        forget_context();
        {
            std::lock_guard lock(mutex);
            connected = false;
            streams.clear();
            ended_untaken.clear();
            microphones.clear();
        }
        // Also releases wait_settled when the very first connection fails.
        settle();
        schedule_retry();
    }

    void schedule_retry() {
        timeval when;
        pa_gettimeofday(&when);
        // The current wait is used and then doubled: retries come 500, 1000, 2000, 4000, 8000,
        // then 8000 ms apart.
        pa_timeval_add(&when, static_cast<pa_usec_t>(wait.count()) * PA_USEC_PER_MSEC);
        if (retry == nullptr) {
            retry = api->time_new(api, &when, on_retry, this);
        } else {
            api->time_restart(retry, &when);
        }
        wait = std::min(wait * 2, RETRY_LONGEST);
    }

    void ready() {
        wait = RETRY_FIRST;
        down_logged = false;
        const char* name = pa_context_get_server(context);
        socket_path = server_socket_path(name == nullptr ? "" : name);
        own_client.clear();
        server_pid = std::nullopt;
        {
            std::lock_guard lock(mutex);
            connected = true;
        }
        // The server answers in the order asked: the watch's own client
        // first, then the server's kind, which the claims depend on; the
        // lists are asked for once both are known.
        const std::uint32_t own = pa_context_get_index(context);
        // Without a valid index there is no own-client lookup, and own_client stays empty.
        if (own != PA_INVALID_INDEX) {
            drop(pa_context_get_client_info(context, own, on_own_client, this));
        }
        drop(pa_context_get_server_info(context, on_server_info, this));
        drop(pa_context_subscribe(
            context,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
            nullptr, nullptr));
    }

    // Checked while the stream is there, so that a stream that came and went
    // between two reads still names its process.
    AudioRecorder recorder_of(const AudioProperties& stream, const AudioProperties& client) const {
        // No pid gives an empty recorder. A system claim counts as checked. Otherwise checked is
        // true only when the process holds a client end of the server's socket; without a socket
        // path or socket table the pid is kept unchecked.
        const AudioClaim claim = audio_claim(stream, client, on_pipewire, server_pid);
        if (!claim.pid) {
            return {};
        }
        if (claim.from_system) {
            return {claim.pid, true};
        }
        if (!process_exists(*claim.pid)) {
            return {};
        }
        bool checked = false;
        if (socket_path) {
            if (std::optional<std::vector<UnixSocketEntry>> sockets = read_unix_sockets()) {
                checked = holds_socket(*claim.pid, client_ends(*sockets, *socket_path));
            }
        }
        return {claim.pid, checked};
    }

    void stream_seen(const pa_source_output_info& info) {
        // The entry is added before the request so its address can go with it. With no client
        // index, or a request that could not be sent, finish runs at once with empty client
        // properties.
        Pending& asked = pending.emplace_back();
        asked.impl = this;
        asked.index = info.index;
        asked.stream = properties_of(info.proplist);
        pa_operation* operation =
            info.client == PA_INVALID_INDEX
                ? nullptr
                : pa_context_get_client_info(context, info.client, on_client, &asked);
        if (operation == nullptr) {
            finish(asked);
        } else {
            pa_operation_unref(operation);
        }
    }

    void finish(Pending& asked) {
        const AudioRecorder recorder = recorder_of(asked.stream, asked.client);
        {
            std::lock_guard lock(mutex);
            // A stream that ended during its lookup goes straight to ended_untaken, so the next
            // take still reports it once.
            if (asked.removed) {
                ended_untaken.add(recorder);
            } else {
                streams[asked.index] = Stream{recorder, false};
            }
        }
        // Removed by address, not by index, since two entries may share an index.
        pending.remove_if([&](const Pending& entry) { return &entry == &asked; });
        maybe_settle();
    }

    void stream_removed(std::uint32_t index) {
        // Every pending entry with this index is marked; finish will route each one to
        // ended_untaken.
        for (Pending& asked : pending) {
            if (asked.index == index) {
                asked.removed = true;
            }
        }
        std::lock_guard lock(mutex);
        auto found = streams.find(index);
        if (found == streams.end()) {
            return;
        }
        // Streams already reported by a take are simply dropped.
        if (!found->second.taken) {
            ended_untaken.add(found->second.recorder);
        }
        streams.erase(found);
    }

    // Serves both new and changed sources, since on_event fetches info for every non-remove source
    // event.
    void source_seen(const pa_source_info& info) {
        std::lock_guard lock(mutex);
        if (info.monitor_of_sink != PA_INVALID_INDEX) {
            microphones.erase(info.index);  // what the speakers play
            return;
        }
        // The description is preferred; if both it and the name are null, the name is empty.
        const char* name = info.description != nullptr ? info.description : info.name;
        microphones[info.index] =
            MicrophoneInfo{name == nullptr ? std::string() : std::string(name),
                           is_virtual_source(properties_of(info.proplist),
                                             info.driver == nullptr ? "" : info.driver)};
    }

    AudioTable table(bool take) {
        std::lock_guard lock(mutex);
        AudioTable table;
        table.connected = connected;
        table.settled = settled;
        for (auto& [index, stream] : streams) {
            table.recorders.push_back(stream.recorder);
            // take marks every present stream as reported; current leaves the marks as they were.
            stream.taken = stream.taken || take;
        }
        if (take) {
            ended_untaken.take_into(table.recorders);
        }
        for (const auto& [index, microphone] : microphones) {
            table.microphones.push_back(microphone);
        }
        return table;
    }

    static void on_state(pa_context* context, void* data) noexcept {
        auto* impl = static_cast<Impl*>(data);
        // Connecting and authorizing states need no action.
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY:
                impl->ready();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                impl->lost();
                break;
            default:
                break;
        }
    }

    static void on_retry(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) noexcept {
        auto* impl = static_cast<Impl*>(data);
        // Skips the attempt if a context exists by the time the timer fires.
        if (impl->context == nullptr) {
            impl->connect();
        }
    }

    static void on_server_info(pa_context* context, const pa_server_info* info,
                               void* data) noexcept {
        auto* impl = static_cast<Impl*>(data);
        // Missing info counts as not PipeWire.
        impl->on_pipewire = info != nullptr && info->server_name != nullptr &&
                            is_pipewire_server(info->server_name);
        impl->server_pid = pulse_server_pid(
            impl->own_client, impl->socket_path ? listener_pid(*impl->socket_path) : std::nullopt);
        // Set before the two list requests; each list's final callback decrements it.
        impl->lists_pending = 2;
        drop(pa_context_get_source_info_list(context, on_source_listed, impl));
        drop(pa_context_get_source_output_info_list(context, on_stream_listed, impl));
    }

    static void on_event(pa_context* context, pa_subscription_event_type_t event,
                         std::uint32_t index, void* data) noexcept {
        auto* impl = static_cast<Impl*>(data);
        // The event value combines a facility and a kind, which the two masks separate.
        const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const unsigned kind = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
            if (kind == PA_SUBSCRIPTION_EVENT_NEW) {
                drop(pa_context_get_source_output_info(context, index, on_stream, impl));
            } else if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                impl->stream_removed(index);
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
            // New and changed sources are both fetched again and rewritten by source_seen.
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                std::lock_guard lock(impl->mutex);
                impl->microphones.erase(index);
            } else {
                drop(pa_context_get_source_info_by_index(context, index, on_source, impl));
            }
        }
    }

    static void on_own_client(pa_context*, const pa_client_info* info, int end,
                              void* data) noexcept {
        // The terminating call carries no info and is ignored.
        if (end == 0 && info != nullptr) {
            static_cast<Impl*>(data)->own_client = properties_of(info->proplist);
        }
    }

    static void on_stream(pa_context*, const pa_source_output_info* info, int end,
                          void* data) noexcept {
        if (end == 0 && info != nullptr) {
            static_cast<Impl*>(data)->stream_seen(*info);
        }
    }

    // Called with the client, then once more at the end (or at once with an
    // error, when the client is gone).
    static void on_client(pa_context*, const pa_client_info* info, int end, void* data) noexcept {
        auto& asked = *static_cast<Pending*>(data);
        if (end == 0 && info != nullptr) {
            asked.client = properties_of(info->proplist);
            return;
        }
        // finish erases the Pending, so asked must not be touched after this call.
        asked.impl->finish(asked);
    }

    static void on_source(pa_context*, const pa_source_info* info, int end, void* data) noexcept {
        if (end == 0 && info != nullptr) {
            static_cast<Impl*>(data)->source_seen(*info);
        }
    }

    // The lists asked for at connection: the same, and counted at their end.
    static void on_source_listed(pa_context* context, const pa_source_info* info, int end,
                                 void* data) noexcept {
        on_source(context, info, end, data);
        list_ended(end, data);
    }

    static void on_stream_listed(pa_context* context, const pa_source_output_info* info, int end,
                                 void* data) noexcept {
        on_stream(context, info, end, data);
        list_ended(end, data);
    }

    static void list_ended(int end, void* data) {
        auto* impl = static_cast<Impl*>(data);
        // The guard keeps a late end from counting below zero.
        if (end != 0 && impl->lists_pending > 0) {
            --impl->lists_pending;
            impl->maybe_settle();
        }
    }
};

// On any startup failure the watch settles at once with connected false, so wait_settled returns
// without waiting.
PulseWatch::PulseWatch(std::string server) : impl_(std::make_unique<Impl>()) {
    impl_->server = std::move(server);
    impl_->loop = pa_threaded_mainloop_new();
    if (impl_->loop == nullptr) {
        write_line("[Audio] the sound server cannot be read: no main loop");
        impl_->settle();
        return;
    }
    impl_->api = pa_threaded_mainloop_get_api(impl_->loop);
    pa_threaded_mainloop_set_name(impl_->loop, "sound-server");
    if (pa_threaded_mainloop_start(impl_->loop) < 0) {
        write_line("[Audio] the sound server cannot be read: its thread did not start");
        pa_threaded_mainloop_free(impl_->loop);
        impl_->loop = nullptr;
        impl_->settle();
        return;
    }
    // connect runs under the loop lock because its callbacks run on the loop's thread.
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->connect();
    pa_threaded_mainloop_unlock(impl_->loop);
}

PulseWatch::~PulseWatch() {
    if (impl_->loop == nullptr) {
        return;
    }
    // Context and timer are released under the lock while the loop still runs; libpulse requires
    // the lock to be released before pa_threaded_mainloop_stop.
    pa_threaded_mainloop_lock(impl_->loop);
    impl_->forget_context();
    if (impl_->retry != nullptr) {
        impl_->api->time_free(impl_->retry);
        impl_->retry = nullptr;
    }
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
}

bool PulseWatch::wait_settled(std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Returns true at once if already settled, and false if the limit passes first.
    return impl_->settled_changed.wait_for(lock, limit, [this] { return impl_->settled; });
}

// Reports present streams plus, once each, those that ended unreported, and marks them all as
// reported.
AudioTable PulseWatch::take() {
    return impl_->table(true);
}

AudioTable PulseWatch::current() const {
    return impl_->table(false);
}

}  // namespace vantrel
