// The real shell with a test configuration: the frontend is the test
// server's origin, and the command handler offers test commands. The
// driver (shell_e2e.py) watches its standard output for what happened.
//
//   shell_test_host <frontend-url>                 open the window on the test server
//   shell_test_host <frontend-url> --setup-fails   the same, with a failing setup hook
//   shell_test_host <frontend-url> --ignore-tls-errors
//                                                  the same, with certificate errors ignored
//   shell_test_host --fatal-thread                 throw from a named thread, no window
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "config/app_config_builder.hpp"
#include "shell/app/builder.hpp"
#include "shell/app/fatal.hpp"
#include "shell/run.hpp"
#include "watch/app_state.hpp"

namespace {

using vantrel::Json;
using vantrel::shell::AppHandle;
using vantrel::shell::CommandCall;
using vantrel::shell::CommandReply;

// Recorded in main before the shell starts, so the handler and setup hook can report whether they
// run on the thread that called main.
std::thread::id main_thread;
// Atomic because nothing in this file fixes the thread that calls setup; the count lets the driver
// see a repeated setup call.
std::atomic<int> setup_calls{0};
// Written only in main before run; setup returns its negation.
bool setup_fails = false;

// The mutex keeps lines from handlers and detached emit threads whole, and the flush after each
// one lets the driver see a line as soon as it is written.
void log_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// Everything is moved into a detached thread, so the command's reply goes back before the event is
// sent; the driver then looks for "emitted: <event> true" or "false".
void emit_later(AppHandle app, std::string event, Json payload, int delay_ms) {
    std::thread([app = std::move(app), event = std::move(event), payload = std::move(payload),
                 delay_ms] {
        vantrel::shell::set_thread_label("emit-later");
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        const bool sent = app.emit(event, payload);
        log_line("emitted: " + event + " " + (sent ? "true" : "false"));
    }).detach();
}

// Every call is logged before dispatch, even for an unknown command, which gets no reply from here
// (nullopt); missing arguments fall back to defaults, e.g. "slow" with no "ms" sleeps 100 ms.
std::optional<CommandReply> handle(const CommandCall& call) {
    const std::string command(call.command);
    log_line("handler: " + command);
    const Json& args = call.args;
    if (command == "echo") {
        return CommandReply::success(args);
    }
    if (command == "fail") {
        return CommandReply::error(args.value("error", Json("failed")));
    }
    if (command == "emit") {
        return CommandReply::success(
            call.app.emit(args.value("event", std::string()), args.value("payload", Json())));
    }
    if (command == "emit_later") {
        emit_later(call.app, args.value("event", std::string()), args.value("payload", Json()),
                   args.value("delay_ms", 0));
        return CommandReply::success(true);
    }
    if (command == "slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 100)));
        return CommandReply::success("slow done");
    }
    if (command == "on_ui_thread") {
        // True only when the handler runs on the thread that called main.
        return CommandReply::success(std::this_thread::get_id() == main_thread);
    }
    if (command == "state_registered") {
        // True because main registered an AppState with manage before run.
        return CommandReply::success(call.app.state<vantrel::AppState>() != nullptr);
    }
    if (command == "close_window") {
        call.app.close_main_window();
        return CommandReply::success(true);
    }
    if (command == "throw") {
        throw std::runtime_error("probe exception from a command");
    }
    return std::nullopt;
}

// The pre-increment makes the first call log "call 1".
bool setup(const AppHandle& app) {
    const int calls = ++setup_calls;
    log_line("setup: call " + std::to_string(calls) +
             " window_shown=" + (app.main_window_shown() ? "yes" : "no") +
             " main_thread=" + (std::this_thread::get_id() == main_thread ? "yes" : "no"));
    return !setup_fails;
}

[[noreturn]] void fatal_from_thread() {
    // An exception that leaves a std::thread's function calls std::terminate, so join never
    // returns normally.
    std::thread([] {
        vantrel::shell::set_thread_label("fatal-probe");
        throw std::runtime_error("probe failure");
    }).join();
    std::abort();  // not reached: the fatal handler ends the process first
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before any other thread exists, so the throw in fatal_from_thread already meets
    // them.
    vantrel::shell::install_fatal_handlers();
    vantrel::shell::set_thread_label("main");
    main_thread = std::this_thread::get_id();
    // Only argc 3 with one of these two flags passes; e.g. "url --verbose" gives argc 3 with
    // neither flag set, and main prints the usage and returns 2.
    setup_fails = argc == 3 && std::strcmp(argv[2], "--setup-fails") == 0;
    const bool ignore_tls_errors = argc == 3 && std::strcmp(argv[2], "--ignore-tls-errors") == 0;
    if (argc != 2 && !setup_fails && !ignore_tls_errors) {
        std::fprintf(stderr,
                     "usage: %s <frontend-url> [--setup-fails | --ignore-tls-errors] | "
                     "--fatal-thread\n",
                     argv[0]);
        return 2;
    }
    // Reached only with exactly one argument, so "--fatal-thread" followed by a flag is a usage
    // error.
    if (std::strcmp(argv[1], "--fatal-thread") == 0) {
        fatal_from_thread();
    }
    vantrel::shell::Builder builder;
    builder.manage(std::make_unique<vantrel::AppState>());
    builder.invoke_handler(handle);
    builder.setup(setup);
    vantrel::shell::AppConfig config = vantrel::config::build_app_config_for(argv[1], true);
    // Set after the config is built, so only the flag decides this setting.
    config.security.ignore_tls_errors = ignore_tls_errors;
    vantrel::shell::run(std::move(builder), std::move(config));
}
