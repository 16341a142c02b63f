#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vantrel::shell {

// Start-up failures that a person can meet on an ordinary machine, as
// opposed to faults of the program, which stay fatal errors. Each is shown
// in a message box in plain words; then the program ends with its own exit
// status, which docs/page-api.md lists.
enum class StartFailure {
    engine_missing,      // no web engine runtime on the machine
    engine_failed,       // the web engine would not start
    page_process_ended,  // the page's web process ended before the window was ready
};

int start_failure_exit_status(StartFailure failure);

struct StartFailureMessage {
    std::string title;
    std::string text;
};

// What the person reads: what happened, what to do, and where the details
// are. `detail` is the engine's own words, if any; `log` the log file, if any.
StartFailureMessage start_failure_message(StartFailure failure, std::string_view detail,
                                          const std::filesystem::path& log);

// Logs the failure, has `show` put the message before the person (it
// returns once the person has closed it), lets the last lines out and ends
// the process with the failure's exit status. No unwinding, as for a fatal
// error: other threads may be anywhere.
[[noreturn]] void end_with_start_failure(
    StartFailure failure, std::string_view detail, const std::filesystem::path& log,
    const std::function<void(const StartFailureMessage&)>& show);

}  // namespace vantrel::shell
