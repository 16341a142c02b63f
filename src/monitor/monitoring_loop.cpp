#include "monitor/monitoring_loop.hpp"

#include <thread>

#include "monitor/scan_events.hpp"
#include "shell/app/fatal.hpp"
#include "watch/app_state.hpp"
#include "watch/scan.hpp"

namespace vantrel {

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
    send_findings(app, machine, result.suspicious);
    send_alerts(app, machine, result);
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
