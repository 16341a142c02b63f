// The program's entry: registers what the program gives the shell, builds
// the fixed configuration on its own thread, and hands over to the shell
// for good. Takes no arguments and reads nothing of its own.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config_builder.hpp"
#include "monitor/commands.hpp"
#include "monitor/monitoring_loop.hpp"
#include "shell/app/builder.hpp"
#include "shell/app/fatal.hpp"
#include "shell/app/thread_with_stack.hpp"
#include "shell/run.hpp"
#include "watch/app_state.hpp"
#include "watch/background_worker.hpp"
#include "watch/diagnostics.hpp"

int main() {
    using namespace vantrel;
    shell::install_fatal_handlers();
    shell::set_thread_label("main");
    set_writer_thread_start([] {
        shell::install_fatal_handlers();
        shell::set_thread_label("diagnostics");
    });
    set_background_thread_start([](const char* thread_name) {
        shell::install_fatal_handlers();
        shell::set_thread_label(thread_name);
    });

    shell::Builder builder;
    builder.manage(std::make_unique<AppState>());
    builder.invoke_handler(dispatch_command);
    for (std::string_view command : UNORDERED_COMMANDS) {
        builder.unordered_command(std::string(command));
    }
    builder.setup(start_monitor_thread);

    std::optional<shell::AppConfig> config;
    shell::run_on_thread_with_stack("config-builder", shell::CONFIG_THREAD_STACK_BYTES,
                                    [&config] { config = config::build_app_config(); });

    shell::run(std::move(builder), std::move(*config));
}
