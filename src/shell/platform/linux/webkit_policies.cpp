#include "shell/platform/linux/webkit_policies.hpp"

#include <memory>
#include <string>

#include "shell/access/page_url.hpp"
#include "shell/host/load_error_page.hpp"

namespace vantrel::shell::platform {

namespace {

// The navigation a new window asks for goes to the person's browser when
// it is a plain GET of a web address the person asked for: a script cannot
// open browser windows on its own, and a form's body cannot be handed on.
void open_in_browser(WebKitWebView* view, WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = webkit_uri_request_get_uri(request);
    const gchar* method = webkit_uri_request_get_http_method(request);
    if (uri == nullptr || !is_browser_address(uri) ||
        !webkit_navigation_action_is_user_gesture(action) ||
        (method != nullptr && g_ascii_strcasecmp(method, "GET") != 0)) {
        return;
    }
    // Handed on from the main loop once WebKit's handler has returned:
    // launching the browser can block on the session bus or show an error.
    struct Handoff {
        GtkWidget* view;
        std::string uri;
    };
    g_object_ref(view);
    g_idle_add(
        [](gpointer data) noexcept -> gboolean {
            std::unique_ptr<Handoff> handoff(static_cast<Handoff*>(data));
            GtkWidget* top = gtk_widget_get_toplevel(handoff->view);
            GError* error = nullptr;
            if (!gtk_show_uri_on_window(gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
                                        handoff->uri.c_str(), GDK_CURRENT_TIME, &error)) {
                g_clear_error(
                    &error);  // no browser to hand it to: the page gets nothing either way
            }
            g_object_unref(handoff->view);
            return G_SOURCE_REMOVE;
        },
        new Handoff{GTK_WIDGET(view), uri});
}

// noexcept: an exception must not unwind through GLib's C frames.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) noexcept {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // A link or form with a target of a new window: never a window of ours.
            open_in_browser(view, webkit_navigation_policy_decision_get_navigation_action(
                                      WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const gchar* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && is_file_address(uri)) {
                webkit_policy_decision_ignore(decision);  // a dropped or linked local file
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            // What the view cannot show would become a download; the page stays.
            if (!webkit_response_policy_decision_is_mime_type_supported(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// window.open: the page gets null, and a web address goes to the browser.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) noexcept {
    open_in_browser(view, action);
    return nullptr;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) noexcept {
    return TRUE;  // none: its items reload, save, go back or open windows
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) noexcept {
    webkit_download_cancel(download);
}

// Failures that are no failure of the page: a load that another one
// replaced, one that the policies above stopped (a refused download, a
// response that cannot be shown), or an address of a scheme that nothing
// here handles (mailto:). The page on screen stays.
bool is_no_failure(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

LoadFailure failure_of(const GError* error) {
    if (error->domain == G_TLS_ERROR) {
        return LoadFailure::certificate;
    }
    if (error->domain == G_RESOLVER_ERROR) {
        return LoadFailure::no_connection;
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_NOT_FOUND:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_TIMED_OUT:
            case G_IO_ERROR_PROXY_FAILED:
            case G_IO_ERROR_PROXY_NOT_ALLOWED:
            case G_IO_ERROR_PROXY_NEED_AUTH:
            case G_IO_ERROR_PROXY_AUTH_FAILED:
                return LoadFailure::no_connection;
            case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe
            case G_IO_ERROR_PARTIAL_INPUT:
            case G_IO_ERROR_INVALID_DATA:
                return LoadFailure::server_error;
            default:
                return LoadFailure::other;
        }
    }
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT)) {
        return LoadFailure::no_connection;
    }
    // libsoup reports answers it cannot read (bad headers, endless
    // redirects) in its session's error domain.
    if (g_str_equal(g_quark_to_string(error->domain), "soup-session-error-quark")) {
        return LoadFailure::server_error;
    }
    return LoadFailure::other;
}

// The error page has no base address: it is no page of the application's
// own origin, so it reaches no command.
void show_error_page(WebKitWebView* view, const gchar* failing_uri, LoadFailure failure) {
    const auto* retry =
        static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), "vantrel-retry-address"));
    const std::string page = load_error_page(failing_uri == nullptr ? "" : failing_uri, failure,
                                             retry == nullptr ? std::string() : *retry);
    webkit_web_view_load_html(view, page.c_str(), nullptr);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer) noexcept {
    if (!is_no_failure(error)) {
        show_error_page(view, failing_uri, failure_of(error));
    }
    return TRUE;  // never the engine's own error page
}

// The certificate stays refused; the person learns why.
gboolean on_load_failed_with_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*,
                                        GTlsCertificateFlags, gpointer) noexcept {
    show_error_page(view, failing_uri, LoadFailure::certificate);
    return TRUE;
}

}  // namespace

void install_page_policies(GtkWidget* view, const std::string& retry_address) {
    g_object_set_data_full(G_OBJECT(view), "vantrel-retry-address", new std::string(retry_address),
                           [](gpointer owned) { delete static_cast<std::string*>(owned); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors",
                     G_CALLBACK(on_load_failed_with_tls_errors), nullptr);
}

void refuse_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace vantrel::shell::platform
