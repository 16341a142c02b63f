/*
 * Builds the process-wide Machine that binds its listed entries to this platform's functions. The
 * table is a function-local static, made once on first call and shared by every later caller.
 * engine_processes alone answers inline, with an empty EngineProcesses.
 */
#include "watch/machine.hpp"
#include "watch/readings.hpp"

namespace vantrel {

const Machine& system_machine() {
    static const Machine machine{
        .snapshot_processes = &snapshot_processes,
        .release_readings = &release_held_readings,
        .measure_process = &measure_process,
        .list_attached_displays = &list_attached_displays,
        .now_millis = &now_millis,
        .monotonic_millis = &monotonic_millis,
        .list_windows = &list_windows,
        .own_pid = &own_pid,
        .read_machine = &read_machine_record,
        .read_program = &read_program,
        .read_origin = &read_origin,
        .read_start_time = &read_start_time,
        .read_executable_path = &read_executable_path,
        // The watch on its own has no window and so no engine.
        .engine_processes = [] { return EngineProcesses{}; },
        .read_capture_use = &read_capture_use,
    };
    return machine;
}

}  // namespace vantrel
