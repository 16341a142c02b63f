#include "monitor/monitoring_loop.hpp"

#include <string>
#include <thread>

#include "shell/app/fatal.hpp"
#include "watch/app_state.hpp"
#include "watch/diagnostics.hpp"
#include "watch/json.hpp"
#include "watch/machine_record.hpp"
#include "watch/monitor_change.hpp"
#include "watch/scan.hpp"
#include "watch/suspicious_process.hpp"

namespace vantrel {
namespace {

void send_suspicious(const shell::AppHandle& app, const Machine& machine,
                     const std::vector<SuspiciousProcess>& suspicious) {
    Json payload = Json::object();
    payload["suspicious"] = to_json_array(suspicious);
    payload["timestamp"] = machine.now_millis();
    app.emit(SUSPICIOUS_PROCESS_EVENT, payload);  // a failed emission is dropped
}

void send_monitor_changes(const shell::AppHandle& app, const std::vector<MonitorChange>& changes) {
    for (const MonitorChange& change : changes) {
        write_line("Emitting monitor-alert: " + to_compact_text(Json(change.action)));
    }
    app.emit(MONITOR_ALERT_EVENT, to_json_array(changes));
}

// The new record with the time of sending last: {"cameras":…,"remote_session":…,"timestamp":…}.
void send_machine_change(const shell::AppHandle& app, const Machine& machine,
                         const MachineRecord& record) {
    Json payload = to_json(record);
    payload["timestamp"] = machine.now_millis();
    app.emit(MACHINE_ALERT_EVENT, payload);
}

}  // namespace

void run_monitor_iteration(const shell::AppHandle& app, const Machine& machine) {
    AppState* state = app.state<AppState>();
    if (state == nullptr) {
        shell::fatal_error("state not managed: AppState");
    }
    ScanResult result;
    {
        auto locked = state->lock();
        result = run_scan(*locked, machine);
    }
    if (!result.suspicious.empty()) {
        send_suspicious(app, machine, result.suspicious);
    }
    if (!result.monitor_changes.empty()) {
        send_monitor_changes(app, result.monitor_changes);
    }
    if (result.machine_change) {
        send_machine_change(app, machine, *result.machine_change);
    }
}

void run_monitoring(const shell::AppHandle& app, const Machine& machine,
                    const std::function<void()>& wait, std::optional<std::uint64_t> iterations) {
    for (std::uint64_t done = 0; !iterations || done < *iterations; ++done) {
        wait();
        run_monitor_iteration(app, machine);
    }
}

void run_monitoring(const shell::AppHandle& app, const Machine& machine,
                    std::chrono::milliseconds interval, std::optional<std::uint64_t> iterations) {
    run_monitoring(
        app, machine, [interval] { std::this_thread::sleep_for(interval); }, iterations);
}

}  // namespace vantrel
