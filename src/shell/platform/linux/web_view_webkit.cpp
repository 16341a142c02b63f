// WebKitGTK specifics, reached through wxWebView::GetNativeBackend(). Built
// against webkit2gtk-4.0, the WebKit that Debian's wxWidgets links.
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <memory>
#include <optional>

#include "config/url.hpp"
#include "shell/bridge_script.hpp"
#include "shell/web_view_platform.hpp"

namespace vantrel::shell::platform {

namespace {

// The bridge's own script world: the page's scripts cannot see into it, and
// only it can post to the message handler registered there.
constexpr const char* BRIDGE_WORLD = "vantrel-bridge";
#define VANTREL_BRIDGE_HANDLER "vantrelBridge"
constexpr const char* BRIDGE_HANDLER = VANTREL_BRIDGE_HANDLER;
constexpr const char* BRIDGE_MESSAGE_SIGNAL = "script-message-received::" VANTREL_BRIDGE_HANDLER;
constexpr const char* POST_FUNCTION =
    "((handler) => (token, body) => handler.postMessage({ url: location.href, token, body }))"
    "(window.webkit.messageHandlers." VANTREL_BRIDGE_HANDLER ")";
#undef VANTREL_BRIDGE_HANDLER

struct Channel {
    std::function<void(const PageMessage&)> receive;
};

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
    static_cast<Channel*>(data)->receive(PageMessage{*url, *token, *body});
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

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source,
                          const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// Cookies are kept only in memory unless the cookie manager is given a
// file; the page's sign-in must survive a restart.
void keep_cookies(WebKitWebsiteDataManager* data, const AppIdentity& identity) {
    gchar* folder = g_build_filename(g_get_user_data_dir(), identity.identifier.c_str(), nullptr);
    g_mkdir_with_parents(folder, 0700);
    gchar* file = g_build_filename(folder, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), file,
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(file);
    g_free(folder);
}

}  // namespace

void prepare_web_runtime(const AppIdentity& identity) {
    // WebKit's default data folders are $XDG_DATA_HOME/<prgname> and
    // $XDG_CACHE_HOME/<prgname>; the name must be set before WebKit starts.
    g_set_prgname(identity.identifier.c_str());
}

void configure_web_view(wxWebView& view, const AppConfig& config, const WindowConfig& window,
                        std::function<void(const PageMessage&)> receive,
                        const std::string& start_url) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());

    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_javascript(settings, window.javascript);
    webkit_settings_set_enable_developer_extras(settings, window.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(web_view);
    if (!config.security.ignore_tls_errors) {
        webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    }
    if (!window.incognito) {
        keep_cookies(data, config.identity);
    }

    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(web_view);
    auto* channel = new Channel{std::move(receive)};
    g_object_set_data_full(G_OBJECT(manager), "vantrel-channel", channel,
                           [](gpointer owned) { delete static_cast<Channel*>(owned); });
    g_signal_connect(manager, BRIDGE_MESSAGE_SIGNAL, G_CALLBACK(on_script_message), channel);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, BRIDGE_HANDLER,
                                                                         BRIDGE_WORLD);
    add_top_frame_script(manager, page_api_script(), nullptr);
    add_top_frame_script(
        manager,
        bridge_world_script(config::serialise_origin(config.frontend.origin), POST_FUNCTION),
        BRIDGE_WORLD);

    if (window.file_drop_handled_by_shell) {
        g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
        g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    }

    view.LoadURL(wxString::FromUTF8(start_url));
}

void run_in_bridge_world(wxWebView& view, const std::string& script) {
    auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
    webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()),
                                        BRIDGE_WORLD, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace vantrel::shell::platform
