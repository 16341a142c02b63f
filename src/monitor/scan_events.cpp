#include "monitor/scan_events.hpp"

#include <string>

#include "watch/diagnostics.hpp"
#include "watch/json.hpp"
#include "watch/machine_record.hpp"
#include "watch/monitor_change.hpp"

namespace vantrel {

void send_findings(const shell::AppHandle& app, const Machine& machine,
                   const std::vector<SuspiciousProcess>& suspicious) {
    if (suspicious.empty()) {
        return;
    }
    Json payload = Json::object();
    payload["suspicious"] = to_json_array(suspicious);
    payload["timestamp"] = machine.now_millis();
    app.emit(SUSPICIOUS_PROCESS_EVENT, payload);
}

void send_alerts(const shell::AppHandle& app, const Machine& machine, const ScanResult& result) {
    if (!result.monitor_changes.empty()) {
        for (const MonitorChange& change : result.monitor_changes) {
            write_line("Emitting monitor-alert: " + to_compact_text(Json(change.action)));
        }
        app.emit(MONITOR_ALERT_EVENT, to_json_array(result.monitor_changes));
    }
    if (result.machine_change) {
        // The new record with the time of sending last:
        // {"cameras":…,"remote_session":…,"timestamp":…}.
        Json payload = to_json(*result.machine_change);
        payload["timestamp"] = machine.now_millis();
        app.emit(MACHINE_ALERT_EVENT, payload);
    }
}

}  // namespace vantrel
