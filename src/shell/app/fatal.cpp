/*
 * Reports a fatal error under the calling thread's label, writing it to standard error and to the
 * log, then ends the process. install_fatal_handlers sends uncaught exceptions down the same path,
 * so both produce one report.
 */
#include "shell/app/fatal.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include "watch/diagnostics.hpp"

namespace vantrel::shell {

[[noreturn]] void end_process_now();  // platform: fail-fast, no clean-up

namespace {

// Kept per thread, so each report carries the name its own thread set; an empty label prints as
// <unnamed>.
thread_local std::string thread_label;

void on_terminate() {
    std::string message = "terminate called without an active exception";
    // Inside a terminate handler the active exception, if there is one, is still current, so
    // rethrowing it recovers its message.
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            message = std::string("uncaught exception: ") + error.what();
        } catch (...) {
            message = "uncaught exception of unknown type";
        }
    }
    fatal_error(message);
}

}  // namespace

void set_thread_label(std::string_view label) {
    thread_label = label;
}

void install_fatal_handlers() {
    std::set_terminate(on_terminate);
}

void fatal_error(std::string_view message) {
    const std::string name = thread_label.empty() ? "<unnamed>" : thread_label;
    std::string report = "fatal error on thread '" + name + "': ";
    report.append(message);
    report.push_back('\n');
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    // A windowed program's standard error often leads nowhere.
    append_to_log_now(report);
    end_process_now();
}

}  // namespace vantrel::shell
