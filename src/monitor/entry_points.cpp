// The program's entry points into the watch, bound to the real readings.
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "monitor/commands.hpp"
#include "monitor/monitoring_loop.hpp"
#include "shell/app/fatal.hpp"

namespace vantrel {
namespace {

// The real readings, with the window's own engine as the shell knows it.
Machine machine_of(const shell::AppHandle& app) {
    Machine machine = system_machine();
    machine.engine_processes = [app] { return app.engine_processes(); };
    return machine;
}

}  // namespace

std::optional<shell::CommandReply> dispatch_command(const shell::CommandCall& call) {
    return dispatch_command_on(machine_of(call.app), call);
}

void monitoring_loop(shell::AppHandle app) {
    shell::install_fatal_handlers();
    shell::set_thread_label("monitor");
    run_monitoring(app, machine_of(app), MONITOR_INTERVAL, std::nullopt);
    std::terminate();  // unreachable: the loop has no end
}

bool start_monitor_thread(const shell::AppHandle& app) {
    try {
        std::thread(monitoring_loop, app).detach();
    } catch (const std::system_error& error) {
        shell::fatal_error(std::string("failed to spawn the monitoring thread: ") + error.what());
    }
    return true;
}

}  // namespace vantrel
