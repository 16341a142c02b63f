#include "watch/platform/linux/randr_monitors.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <memory>

namespace vantrel {
namespace {

// XCB rather than Xlib: XCB reports errors per request and per connection,
// where Xlib sends them to process-wide handlers that end the process by
// default and that the window's own toolkit also installs; this runs on the
// watch thread, concurrently with the window.
struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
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

}  // namespace

std::optional<std::vector<std::string>> list_randr_monitors() {
    int screen_number = 0;
    Connection connection(xcb_connect(nullptr, &screen_number));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return std::nullopt;
    }
    const std::optional<xcb_window_t> root = root_of_screen(connection.get(), screen_number);
    if (!root || !has_monitors_request(connection.get())) {
        return std::nullopt;
    }
    auto monitors = own(xcb_randr_get_monitors_reply(
        connection.get(), xcb_randr_get_monitors(connection.get(), *root, 1), nullptr));
    if (monitors == nullptr) {
        return std::nullopt;
    }
    // Ask for every name first and collect the answers after, one round trip in all.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        cookies.push_back(xcb_get_atom_name(connection.get(), it.data->name));
    }
    std::vector<std::string> names;
    names.reserve(cookies.size());
    for (xcb_get_atom_name_cookie_t cookie : cookies) {
        auto reply = own(xcb_get_atom_name_reply(connection.get(), cookie, nullptr));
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

}  // namespace vantrel
