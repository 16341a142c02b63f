#pragma once

#include <vector>

#include "shell/app/app_handle.hpp"
#include "watch/machine.hpp"
#include "watch/scan.hpp"
#include "watch/suspicious_process.hpp"

namespace vantrel {

inline constexpr const char* SUSPICIOUS_PROCESS_EVENT = "suspicious-process";
inline constexpr const char* MONITOR_ALERT_EVENT = "monitor-alert";
inline constexpr const char* MACHINE_ALERT_EVENT = "machine-alert";

// How what a scan found reaches the page, the same whichever scan it was.
// Called after the state lock is released; each payload's timestamp is read
// as it is sent, and a failed emission is dropped.

// {"suspicious":[…],"timestamp":…}, when there is a finding.
void send_findings(const shell::AppHandle& app, const Machine& machine,
                   const std::vector<SuspiciousProcess>& suspicious);

// The display changes as one monitor-alert, each first logged as an
// "Emitting monitor-alert: " line, then the machine change as a
// machine-alert; each only when there is one.
void send_alerts(const shell::AppHandle& app, const Machine& machine, const ScanResult& result);

}  // namespace vantrel
