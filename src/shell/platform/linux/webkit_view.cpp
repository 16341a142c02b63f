#include "shell/platform/linux/webkit_view.hpp"

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string_view>

#include "shell/access/page_url.hpp"
#include "shell/app/test_settings.hpp"
#include "shell/bridge/bridge_message.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/platform/linux/capture_state.hpp"
#include "shell/platform/linux/media_permission.hpp"
#include "shell/platform/linux/webkit_policies.hpp"

namespace vantrel::shell::platform {

namespace {

// The bridge's own script world: the page's scripts cannot see into it, and
// only it can post to the message handler registered there.
constexpr const char* BRIDGE_WORLD = "vantrel-bridge";
#define VANTREL_BRIDGE_HANDLER "vantrelBridge"
constexpr const char* BRIDGE_HANDLER = VANTREL_BRIDGE_HANDLER;
constexpr const char* BRIDGE_MESSAGE_SIGNAL = "script-message-received::" VANTREL_BRIDGE_HANDLER;
// The address is read in the bridge's world, where the page cannot replace
// `location`; the shell checks the main frame's own address as well.
constexpr const char* POST_FUNCTION =
    "((handler) => (token, id, body) =>"
    " handler.postMessage({ url: location.href, token, id, body }))"
    "(window.webkit.messageHandlers." VANTREL_BRIDGE_HANDLER ")";
#undef VANTREL_BRIDGE_HANDLER

using Receive = std::function<void(const PageMessage&)>;

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* property = jsc_value_object_get_property(object, name);
    if (property == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (jsc_value_is_string(property)) {
        gchar* raw = jsc_value_to_string(property);
        text = std::string(raw);
        g_free(raw);
    }
    g_object_unref(property);
    return text;
}

std::optional<std::uint64_t> id_property(JSCValue* object) {
    JSCValue* property = jsc_value_object_get_property(object, "id");
    if (property == nullptr) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> id;
    if (jsc_value_is_number(property)) {
        id = bridge_id_of_number(jsc_value_to_double(property));
    }
    g_object_unref(property);
    return id;
}

// noexcept: an exception must not unwind through GLib's C frames; it ends
// the process through the fatal handler instead.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       gpointer data) noexcept {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (value == nullptr || !jsc_value_is_object(value)) {
        return;
    }
    auto url = string_property(value, "url");
    auto token = string_property(value, "token");
    auto body = string_property(value, "body");
    if (!url || !token || !body) {
        return;
    }
    (*static_cast<Receive*>(data))(PageMessage{*url, *token, *body, id_property(value)});
}

// Files dragged in from other programs are taken by the shell: WebKit would
// otherwise navigate to them or hand them to the page. Drags that start
// inside the page have a source widget and stay WebKit's.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                        gpointer) noexcept {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return FALSE;
    }
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                      gpointer) noexcept {
    if (gtk_drag_get_source_widget(context) != nullptr) {
        return FALSE;
    }
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

// The address of the document on screen, recorded when it is committed:
// the view's "uri" is already the pending one while a navigation loads, and
// stays so when that navigation ends as a refused download or a 204. Same-
// document changes (history.pushState, a hash change) keep the origin, so
// the address follows them only within it.
struct CommittedAddress {
    std::string address;
    bool loading = false;
};

CommittedAddress& committed_of(GtkWidget* view) {
    return *static_cast<CommittedAddress*>(g_object_get_data(G_OBJECT(view), "vantrel-committed"));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
    auto& committed = *static_cast<CommittedAddress*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            committed.loading = true;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            const gchar* uri = webkit_web_view_get_uri(view);
            committed.address = uri == nullptr ? std::string() : std::string(uri);
            committed.loading = false;
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            committed.loading = false;
            break;
        default:
            break;
    }
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
    auto& committed = *static_cast<CommittedAddress*>(data);
    const gchar* uri = webkit_web_view_get_uri(view);
    if (committed.loading || uri == nullptr) {
        return;
    }
    const auto now = origin_of(committed.address);
    if (now && has_origin(uri, *now)) {
        committed.address = uri;
    }
}

void track_committed_address(GtkWidget* view) {
    auto* committed = new CommittedAddress;
    g_object_set_data_full(G_OBJECT(view), "vantrel-committed", committed,
                           [](gpointer owned) { delete static_cast<CommittedAddress*>(owned); });
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), committed);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), committed);
}

// WebKit's patterns name no port: WebKit compares the pattern's host with
// the address's host alone (UserContentURLPattern), so "host:3000" would
// match nothing. The port is checked by the bridge world's script and by
// the shell.
std::string script_pattern(const std::string& origin) {
    const auto parsed = origin_of(origin);
    return parsed ? parsed->scheme + "://" + parsed->host + "/*" : std::string();
}

// Which documents a script goes to, as WebKitGTK's URI patterns:
// "[protocol]://[host]/[path]", `*` in the host and path (see
// webkit_user_script_new). Every document when both are empty.
struct ScriptPages {
    const gchar* const* allow = nullptr;
    const gchar* const* block = nullptr;
};

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source,
                          const char* world, ScriptPages pages = {}) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages.allow,
                                     pages.block)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               pages.allow, pages.block);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

WebKitSettings* view_settings(const WindowConfig& window) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, window.javascript);
    webkit_settings_set_enable_developer_extras(settings, window.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    // A document restored from the back-forward cache would keep listeners
    // whose document the bridge has already retired; going back loads the
    // page afresh instead, and it listens again.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // A swipe would leave the page (off by default; kept off on purpose).
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Camera, microphone and screen for the interview (WebKit turns them off
    // by default); each request is still put to the permission rules.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    if (test_mock_capture_devices()) {
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    }
    if (!window.user_agent.empty()) {
        webkit_settings_set_user_agent(settings, window.user_agent.c_str());
    }
    return settings;
}

// Cookies, local storage and cache all live in one folder named after the
// application, so that deleting it removes them all. Cookies are kept only
// in memory unless the cookie manager is given a file.
WebKitWebContext* web_context(const AppConfig& config, const WindowConfig& window) {
    WebKitWebsiteDataManager* data = nullptr;
    if (window.incognito) {
        data = webkit_website_data_manager_new_ephemeral();
    } else {
        const std::string folder = browsing_data_folder(config.identity);
        gchar* cache = g_build_filename(folder.c_str(), "cache", nullptr);
        g_mkdir_with_parents(folder.c_str(), 0700);
        data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                        "base-data-directory", folder.c_str(),
                                                        "base-cache-directory", cache, nullptr));
        gchar* cookies = g_build_filename(folder.c_str(), "cookies.sqlite", nullptr);
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(data), cookies,
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_free(cookies);
        g_free(cache);
    }
    // FAIL is already the data manager's default; set both ways so that the
    // setting is what decides.
    webkit_website_data_manager_set_tls_errors_policy(data, config.security.ignore_tls_errors
                                                                ? WEBKIT_TLS_ERRORS_POLICY_IGNORE
                                                                : WEBKIT_TLS_ERRORS_POLICY_FAIL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    refuse_downloads(context);
    return context;
}

WebKitUserContentManager* bridge_content(const PageSetup& page, const std::string& window_label) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* receive = new Receive(page.receive);
    g_object_set_data_full(G_OBJECT(manager), "vantrel-receive", receive,
                           [](gpointer owned) { delete static_cast<Receive*>(owned); });
    g_signal_connect(manager, BRIDGE_MESSAGE_SIGNAL, G_CALLBACK(on_script_message), receive);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, BRIDGE_HANDLER,
                                                                         BRIDGE_WORLD);
    // The page API in every document, so that a page of another origin gets
    // the shell's refusal; the bridge that posts to the shell only in the
    // application's own pages, and in every other one a bridge that refuses
    // in place and posts nothing. The shell checks the sender's origin all
    // the same.
    const std::string own_pages = script_pattern(page.own_origin);
    const gchar* const own[] = {own_pages.c_str(), nullptr};
    add_top_frame_script(manager, page_api_script(), nullptr);
    add_top_frame_script(manager, bridge_world_script(page.own_origin, POST_FUNCTION), BRIDGE_WORLD,
                         {own, nullptr});
    add_top_frame_script(manager, refusing_bridge_script(window_label), BRIDGE_WORLD,
                         {nullptr, own});
    return manager;
}

}  // namespace

std::string browsing_data_folder(const AppIdentity& identity) {
    gchar* folder = g_build_filename(g_get_user_data_dir(), identity.identifier.c_str(), nullptr);
    std::string path(folder);
    g_free(folder);
    return path;
}

GtkWidget* create_web_view(const AppConfig& config, const WindowConfig& window,
                           const PageSetup& page) {
    WebKitWebContext* context = web_context(config, window);
    WebKitUserContentManager* manager = bridge_content(page, window.label);
    WebKitSettings* settings = view_settings(window);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                "user-content-manager", manager, "settings", settings, nullptr));
    // The view holds its own references from here on.
    g_object_unref(settings);
    g_object_unref(manager);
    g_object_unref(context);

    track_committed_address(view);
    install_page_policies(view, page.start_url);
    answer_permission_requests(view, config.frontend.origin);
    tell_capture_state(view, page.page_capture);
    if (window.file_drop_handled_by_shell) {
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    }
    return view;
}

void run_in_bridge_world(GtkWidget* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.data(),
                                        static_cast<gssize>(script.size()), BRIDGE_WORLD, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::string current_address(GtkWidget* view) {
    return committed_of(view).address;
}

void load_address(GtkWidget* view, const std::string& url) {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
}

}  // namespace vantrel::shell::platform
