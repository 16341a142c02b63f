#include "monitor/commands.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/scan_events.hpp"
#include "watch/diagnostics.hpp"
#include "watch/machine_record.hpp"
#include "watch/scan.hpp"
#include "watch/suspicious_process.hpp"

namespace vantrel {

Json start_monitoring(AppState& state, const Machine& machine) {
    auto locked = state.lock();
    reset(*locked);
    // Under the lock, so that no scan is listing meanwhile.
    if (machine.release_readings) {
        machine.release_readings();
    }
    write_line("[Monitor] Baseline captured");
    return nullptr;
}

shell::CommandReply get_suspicious_processes(AppState& state, const Machine& machine,
                                             const shell::AppHandle& app) {
    ScanResult result;
    {
        auto locked = state.lock();
        result = run_scan(*locked, machine);
    }
    shell::CommandReply reply = shell::CommandReply::success(to_json_array(result.suspicious));
    if (!result.monitor_changes.empty() || result.machine_change) {
        // The machine by value: the caller's may be gone by the time the
        // answer is on its way.
        reply.after_answer = [app, machine, result = std::move(result)] {
            send_alerts(app, machine, result);
        };
    }
    return reply;
}

shell::CommandReply get_monitor_count(const Machine& machine) {
    if (std::optional<std::vector<std::string>> displays = machine.list_attached_displays()) {
        return shell::CommandReply::success(displays->size());
    }
    return shell::CommandReply::error(
        "the displays cannot be counted right now: the display server has not answered yet");
}

shell::CommandReply get_machine(const Machine& machine, const AppState* state) {
    if (!machine.read_machine) {
        return shell::CommandReply::error("the cameras cannot be listed right now");
    }
    if (std::optional<MachineRecord> record = machine.read_machine()) {
        // The count as the watch last judged it, as machine-alert carries it;
        // nothing judged without a watch.
        record->unattributed_recordings = state != nullptr ? state->unattributed_recordings() : 0;
        return shell::CommandReply::success(to_json(*record));
    }
    return shell::CommandReply::error("the cameras cannot be listed right now");
}

std::optional<shell::CommandReply> dispatch_command_on(const Machine& machine,
                                                       const shell::CommandCall& call) {
    const std::string_view name = call.command;
    if (name == "get_monitor_count") {
        return get_monitor_count(machine);
    }
    if (name == "get_machine") {
        return get_machine(machine, call.app.state<AppState>());
    }
    const bool needs_state = name == "start_monitoring" || name == "get_suspicious_processes";
    if (!needs_state) {
        return std::nullopt;
    }
    AppState* state = call.app.state<AppState>();
    if (state == nullptr) {
        return shell::missing_state_error(name, "AppState");
    }
    if (name == "start_monitoring") {
        return shell::CommandReply::success(start_monitoring(*state, machine));
    }
    return get_suspicious_processes(*state, machine, call.app);
}

}  // namespace vantrel
