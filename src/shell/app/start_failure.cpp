/*
 * Turns a start-up failure into an exit status and a message for the person, then ends the
 * process. The log line is written first. The message is then shown and waited on. Pending lines
 * get a bounded time to be flushed, and the process exits without running destructors or exit
 * handlers.
 */
#include "shell/app/start_failure.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "watch/diagnostics.hpp"

namespace vantrel::shell {

namespace {

constexpr const char* WEBVIEW2_DOWNLOAD =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// Long enough for the log line written just before.
constexpr std::chrono::milliseconds LAST_LINES_TIMEOUT{500};

std::string what_happened(StartFailure failure) {
    switch (failure) {
        case StartFailure::engine_missing:
            return "Kestrova cannot start: this computer does not have the Microsoft Edge WebView2 "
                   "Runtime, which shows the interview page.\n\nInstall the Evergreen WebView2 "
                   "Runtime from " +
                   std::string(WEBVIEW2_DOWNLOAD) + ", then start Kestrova again.";
        case StartFailure::engine_failed:
            return "Kestrova cannot start: the web view that shows the interview page did not "
                   "start.\n\nClose other programs or restart the computer, then start Kestrova "
                   "again.";
        case StartFailure::page_process_ended:
            return "Kestrova cannot start: the process that shows the interview page ended before "
                   "the page could be shown.\n\nStart Kestrova again; if this happens again, "
                   "restart the computer.";
    }
    // Reached only for a value outside the enumeration, which the switch does not cover; the
    // fallback status 1 below works the same way.
    return "Kestrova cannot start.";
}

}  // namespace

int start_failure_exit_status(StartFailure failure) {
    switch (failure) {
        case StartFailure::engine_missing:
            return 3;
        case StartFailure::engine_failed:
            return 4;
        case StartFailure::page_process_ended:
            return 5;
    }
    return 1;
}

StartFailureMessage start_failure_message(StartFailure failure, std::string_view detail,
                                          const std::filesystem::path& log) {
    // The detail and log sections are added only when present, so an empty detail and an empty
    // path leave just the what-happened text.
    StartFailureMessage message{"Kestrova", what_happened(failure)};
    if (!detail.empty()) {
        message.text += "\n\nDetails: ";
        message.text.append(detail);
    }
    if (!log.empty()) {
        // u8string gives the path as UTF-8 on every platform, and its bytes are copied into a
        // std::string unchanged.
        const std::u8string path = log.u8string();
        message.text += "\n\nThe log file is " + std::string(path.begin(), path.end()) + ".";
    }
    return message;
}

void end_with_start_failure(StartFailure failure, std::string_view detail,
                            const std::filesystem::path& log,
                            const std::function<void(const StartFailureMessage&)>& show) {
    // For example, engine_failed with no detail logs "start-up failed (exit status 4): no
    // details".
    const std::string line = "start-up failed (exit status " +
                             std::to_string(start_failure_exit_status(failure)) +
                             "): " + std::string(detail.empty() ? "no details" : detail);
    write_line_to(LineStream::standard_error, line);
    // The line is written before the message box, so the log holds the failure even while the box
    // waits for the person.
    if (show) {
        show(start_failure_message(failure, detail, log));
    }
    flush_lines(LAST_LINES_TIMEOUT);
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, so no static object is torn down under threads
    // that are still running.
    std::_Exit(start_failure_exit_status(failure));
}

}  // namespace vantrel::shell
