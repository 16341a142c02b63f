/*
 * Reads the session facts that Remote Desktop detection relies on: the two remote system metrics,
 * the current process's session id and the registry's GlassSessionId. Each read that fails leaves
 * its field at the SessionReadings default.
 */
#include <windows.h>

#include "watch/platform/windows/machine_readings.hpp"

namespace vantrel {

// The readings of Microsoft's "Detecting the Remote Desktop Services environment".
SessionReadings read_session() {
    SessionReadings readings;
    readings.remote_session_metric = GetSystemMetrics(SM_REMOTESESSION) != 0;
    readings.remote_control_metric = GetSystemMetrics(SM_REMOTECONTROL) != 0;
    DWORD session = 0;
    // Only a successful call overwrites current_session, so a failure keeps the default.
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        readings.current_session = session;
    }
    DWORD glass = 0;
    DWORD size = sizeof(glass);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Terminal Server",
                     L"GlassSessionId", RRF_RT_REG_DWORD, nullptr, &glass,
                     &size) == ERROR_SUCCESS) {
        readings.glass_session = glass;
    }
    return readings;
}

}  // namespace vantrel
