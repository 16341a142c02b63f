#include "shell/run.hpp"

#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/fatal.hpp"
#include "shell/shell_app.hpp"
#include "shell/web_view_platform.hpp"
#include "watch/diagnostics.hpp"

namespace vantrel::shell {

namespace {

// Lines the program queued just before the window closed still get out.
constexpr std::chrono::milliseconds LAST_LINES_TIMEOUT{200};

}  // namespace

void run(Builder builder, AppConfig config) {
    platform::prepare_web_runtime(config.identity);

    // The toolkit sees only a program name, never the real command line,
    // so no argument can change what the window does.
    std::string program = config.identity.identifier;
    std::vector<char*> arguments{program.data(), nullptr};
    int argument_count = 1;

    auto* app = new ShellApp(std::move(builder), std::move(config));
    wxApp::SetInstance(app);
    if (!wxEntryStart(argument_count, arguments.data())) {
        fatal_error(
            "error while running application: the window toolkit could not start (is there a "
            "display?)");
    }
    if (!app->CallOnInit()) {
        fatal_error("error while running application: the application could not be initialised");
    }
    const int status = app->OnRun();
    app->loop_ended();

    flush_lines(LAST_LINES_TIMEOUT);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace vantrel::shell
