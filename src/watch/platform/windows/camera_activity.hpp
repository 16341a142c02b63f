#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "watch/platform/windows/com_ref.hpp"
#include "watch/platform/windows/sensor_activity_api.hpp"
#include "watch/readings/activity_table.hpp"

namespace vantrel {

// What one report of the sensor activity monitor says: each process that it
// lists on any sensor (keyed by pid), active when it streams from one.
// Bounded, whatever counts the report claims.
std::vector<StreamState> read_activities_report(IMFSensorActivitiesReport* report);

// Who streams from a camera, from Media Foundation's sensor activity monitor,
// which reports on its own threads whenever a camera starts or stops
// streaming to a process, and once when started.
class CameraActivity {
  public:
    CameraActivity();
    CameraActivity(const CameraActivity&) = delete;
    CameraActivity& operator=(const CameraActivity&) = delete;
    // Stops the monitor and lets it go. The program's own is never destroyed.
    ~CameraActivity();

    // Makes a monitor through `create` and starts it; on a thread of the
    // multithreaded apartment that outlives the monitor. Without `create`,
    // or where it or the start fails, the monitor stays unavailable.
    HRESULT start(CreateSensorActivityMonitorFunction create);

    struct Users {
        bool available = false;  // a monitor was started
        // Streaming now, or at a moment since the last take; ascending.
        std::vector<std::uint32_t> pids;
    };
    Users take();

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;  // also held by the monitor's callback
    ComRef<IMFSensorActivityMonitor> monitor_;
};

// The program's monitor, started on a thread of its own at the first call;
// unavailable where the system has none (before Windows 10 1703, Wine).
CameraActivity::Users take_camera_users();

}  // namespace vantrel
