#include "watch/platform/linux/randr_monitors.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
// After xcb.h, which it needs: the reply of one request without waiting.
#include <xcb/xcbext.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "watch/background_worker.hpp"

namespace vantrel {

// XCB rather than Xlib: XCB reports errors per request and per connection,
// where Xlib sends them to process-wide handlers that end the process by
// default and that the window's own toolkit also installs; this runs on the
// watch thread, concurrently with the window.
struct RandrConnection::Link {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::string display;  // the DISPLAY it was opened for
    // The server tells this connection of every change that can change its
    // monitors, so that its last answer stands until then.
    bool told_of_changes = false;
    std::optional<std::vector<std::string>> answer;  // the last one through this link
    std::chrono::steady_clock::time_point answered_at;

    ~Link() {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }
};

struct RandrConnection::Shared {
    std::mutex mutex;
    std::condition_variable connected;
    std::unique_ptr<Link> link;
    bool connecting = false;
    std::uint64_t attempts = 0;
    std::string last_display;  // of the last attempt
    std::chrono::steady_clock::time_point last_attempt;
    std::string failed_display;  // whose last finished attempt found no usable server
    // The last answer, and the DISPLAY that gave it.
    std::optional<std::vector<std::string>> last_answer;
    std::string answered_display;
    std::uint64_t queries = 0;
};

namespace {

using Link = RandrConnection::Link;

// How long a caller waits for a connection it has just asked for, and for the
// answers of one listing. A local server answers in well under a millisecond.
constexpr std::chrono::milliseconds CONNECT_WAIT{250};
constexpr std::chrono::milliseconds ANSWER_WAIT{250};

// Writing to a server that has gone raises SIGPIPE, which would end the whole
// process. It is blocked around the write and a signal raised meanwhile is taken
// before unblocking; xcb then sees the broken connection as an error.
void flush_without_sigpipe(xcb_connection_t* connection) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    xcb_flush(connection);
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// The reply to one request, or nothing when the server answered with an error,
// the connection broke or the deadline passed. Never blocks past the deadline.
template <typename Reply>
ReplyPtr<Reply> reply_by(xcb_connection_t* connection, unsigned int sequence,
                         std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
            std::free(error);
            return own(static_cast<Reply*>(reply));
        }
        if (xcb_connection_has_error(connection) != 0) {
            return own<Reply>(nullptr);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return own<Reply>(nullptr);
        }
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(left.count()));
    }
}

std::optional<xcb_window_t> root_of_screen(xcb_connection_t* connection, int screen_number) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; screens.rem > 0; ++index, xcb_screen_next(&screens)) {
        if (index == screen_number) {
            return screens.data->root;
        }
    }
    return std::nullopt;
}

bool has_monitors_request(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_randr_id);
    if (extension == nullptr || !extension->present) {
        return false;
    }
    auto version = own(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    return version != nullptr && (version->major_version > 1 ||
                                  (version->major_version == 1 && version->minor_version >= 5));
}

// RandR tells of changes to the screen, its CRTCs and its outputs. A monitor
// that a client defines or deletes (RRSetMonitor, RRDeleteMonitor) raises none
// of those, only a ConfigureNotify of the root window (the X server's
// randr/rrmonitor.c, RRSendConfigNotify). Whether both were selected.
bool ask_for_change_notices(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_void_cookie_t randr = xcb_randr_select_input_checked(
        connection, root,
        XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
            XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const xcb_void_cookie_t configure =
        xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &structure);
    bool selected = true;
    for (const xcb_void_cookie_t cookie : {randr, configure}) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            selected = false;
        }
    }
    return selected;
}

// Runs on the connecting thread: may block as long as the display takes.
std::unique_ptr<Link> open_link(const std::string& display) {
    auto link = std::make_unique<Link>();
    link->display = display;
    int screen_number = 0;
    link->connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
    if (xcb_connection_has_error(link->connection) != 0) {
        return nullptr;
    }
    const std::optional<xcb_window_t> root = root_of_screen(link->connection, screen_number);
    if (!root || !has_monitors_request(link->connection)) {
        return nullptr;
    }
    link->root = *root;
    link->told_of_changes = ask_for_change_notices(link->connection, link->root);
    return link;
}

std::optional<std::vector<std::string>> list_monitors(xcb_connection_t* connection,
                                                      xcb_window_t root) {
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_WAIT;
    const xcb_randr_get_monitors_cookie_t asked = xcb_randr_get_monitors(connection, root, 1);
    flush_without_sigpipe(connection);
    auto monitors = reply_by<xcb_randr_get_monitors_reply_t>(connection, asked.sequence, deadline);
    if (monitors == nullptr) {
        return std::nullopt;
    }
    // Ask for every name first and collect the answers after, one round trip in all.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        cookies.push_back(xcb_get_atom_name(connection, it.data->name));
    }
    flush_without_sigpipe(connection);
    std::vector<std::string> names;
    names.reserve(cookies.size());
    for (xcb_get_atom_name_cookie_t cookie : cookies) {
        auto reply = reply_by<xcb_get_atom_name_reply_t>(connection, cookie.sequence, deadline);
        if (reply == nullptr) {
            // The server failed to name a monitor it just listed: the answer
            // cannot be trusted as a whole.
            return std::nullopt;
        }
        names.emplace_back(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

// Takes every event the server has sent: whether there was one. Reading finds a
// connection that the server has closed too.
bool change_told(xcb_connection_t* connection) {
    bool told = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        told = true;
        std::free(event);
    }
    return told;
}

// The link's monitors: its last answer while the server has told of no change
// since and it is younger than `refresh_after`, which bounds how long a change
// that a server fails to tell goes unseen; otherwise asked anew. Nothing when
// the connection has broken or the server did not answer in time.
std::optional<std::vector<std::string>> monitors_through(Link& link,
                                                         std::chrono::milliseconds refresh_after,
                                                         std::uint64_t& queries) {
    const bool told = change_told(link.connection);
    if (xcb_connection_has_error(link.connection) != 0) {
        return std::nullopt;
    }
    const auto now = std::chrono::steady_clock::now();
    if (told || !link.told_of_changes || !link.answer || now - link.answered_at >= refresh_after) {
        ++queries;
        link.answer = list_monitors(link.connection, link.root);
        link.answered_at = now;
    }
    return link.answer;
}

}  // namespace

RandrConnection::RandrConnection(std::chrono::milliseconds retry_after,
                                 std::chrono::milliseconds refresh_after)
    : shared_(std::make_shared<Shared>()),
      retry_after_(retry_after),
      refresh_after_(refresh_after) {}

// A connecting thread that is still blocked keeps the shared part alive by itself.
RandrConnection::~RandrConnection() = default;

RandrListing RandrConnection::monitors() {
    const char* variable = std::getenv("DISPLAY");
    const std::string display = variable != nullptr ? variable : "";
    std::unique_lock lock(shared_->mutex);
    if (shared_->link && shared_->link->display != display) {
        shared_->link.reset();  // DISPLAY names another display now
    }
    if (!shared_->link && !shared_->connecting) {
        const auto now = std::chrono::steady_clock::now();
        const bool first_for_display = shared_->attempts == 0 || shared_->last_display != display;
        if (first_for_display || now - shared_->last_attempt >= retry_after_) {
            shared_->connecting = true;
            ++shared_->attempts;
            shared_->last_display = display;
            shared_->last_attempt = now;
            std::thread([shared = shared_, display] {
                run_background_thread_start("display-link");
                // This thread's own: a server that goes away mid-setup must not end
                // the process.
                sigset_t pipe_signal;
                sigemptyset(&pipe_signal);
                sigaddset(&pipe_signal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
                std::unique_ptr<Link> link = open_link(display);
                std::lock_guard done(shared->mutex);
                shared->failed_display = link == nullptr ? display : std::string();
                shared->link = std::move(link);
                shared->connecting = false;
                shared->connected.notify_all();
            }).detach();
            // Only the caller that asked waits, and only briefly.
            shared_->connected.wait_for(lock, CONNECT_WAIT, [&] { return !shared_->connecting; });
        }
    }
    std::optional<std::vector<std::string>> names;
    if (shared_->link) {
        names = monitors_through(*shared_->link, refresh_after_, shared_->queries);
        if (!names) {
            // Broken or silent: drop it; the next try comes after retry_after.
            shared_->link.reset();
            shared_->last_attempt = std::chrono::steady_clock::now();
        }
    }
    if (names) {
        shared_->last_answer = names;
        shared_->answered_display = display;
        return {RandrListing::State::answered, std::move(*names)};
    }
    // A display that has answered keeps its names, whatever happens later.
    if (shared_->last_answer && shared_->answered_display == display) {
        return {RandrListing::State::answered, *shared_->last_answer};
    }
    const bool known_absent = shared_->failed_display == display;
    return {known_absent ? RandrListing::State::no_x_display : RandrListing::State::not_answered,
            {}};
}

std::uint64_t RandrConnection::connections_opened() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->attempts;
}

std::uint64_t RandrConnection::queries() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queries;
}

bool RandrConnection::opening() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->connecting;
}

RandrConnection& process_randr_connection() {
    // Never destroyed: the watch thread may list displays while the process exits.
    static RandrConnection* const connection = new RandrConnection(std::chrono::seconds(5));
    return *connection;
}

RandrListing list_randr_monitors() {
    return process_randr_connection().monitors();
}

}  // namespace vantrel
