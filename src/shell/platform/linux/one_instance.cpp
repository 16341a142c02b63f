/*
 * Keeps one running copy per session through a GtkApplication registered on the session bus under
 * the app identifier. The first start stays primary and runs the given callback on each activate
 * sent by a later start. A later start finds itself remote, sends activate, flushes the bus and
 * the log, then exits with status 0. An identifier that GApplication rejects, or a registration
 * that fails, leaves the check out and the start continues.
 */
#include "shell/platform/linux/one_instance.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "watch/diagnostics.hpp"

namespace vantrel::shell::platform {

namespace {

void on_activate(GApplication*, gpointer data) noexcept {
    (*static_cast<std::function<void()>*>(data))();
}

}  // namespace

void keep_one_instance(const AppIdentity& identity, std::function<void()> bring_to_front) {
    if (!g_application_id_is_valid(identity.identifier.c_str())) {
        return;
    }
    // Kept for the life of the process: it holds the name on the bus.
    GtkApplication* application =
        gtk_application_new(identity.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        write_line(std::string("Running without the one-window check: ") + error->message);
        g_clear_error(&error);
        return;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application))) {
        // Kept as long as the application, which is the life of the process.
        g_signal_connect(application, "activate", G_CALLBACK(on_activate),
                         new std::function<void()>(std::move(bring_to_front)));
        return;
    }
    g_application_activate(G_APPLICATION(application));
    // Flushed so the activate message has left before _Exit, which runs no exit handlers and
    // flushes no streams.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    write_line("Kestrova is already open: its window was brought to the front");
    flush_lines(std::chrono::milliseconds(500));
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace vantrel::shell::platform
