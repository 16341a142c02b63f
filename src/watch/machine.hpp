#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/engine_processes.hpp"
#include "watch/machine_record.hpp"
#include "watch/process_info.hpp"
#include "watch/program_info.hpp"
#include "watch/program_origin.hpp"
#include "watch/window_reading.hpp"

namespace vantrel {

// The one seam through which a scan reaches the machine. The program uses
// system_machine(); tests hand in scripted readings. A member left empty
// reads as nothing known.
struct Machine {
    std::function<std::vector<ProcessInfo>()> snapshot_processes;
    // Lets go of what the readings keep between snapshots (see
    // release_held_readings in readings.hpp); called when a watch starts.
    std::function<void()> release_readings;
    // The working set in bytes and the start time of a process the listing
    // did not measure, read together; nothing for what cannot be read.
    std::function<ProcessMeasure(std::uint32_t pid)> measure_process;
    // Nothing when the displays cannot be known right now (an X display that
    // has not answered yet).
    std::function<std::optional<std::vector<std::string>>()> list_attached_displays;
    // Wall-clock milliseconds since the Unix epoch, 0 before it: the times
    // the page is told. It may jump (a clock set by hand or by the network).
    std::function<std::uint64_t()> now_millis;
    // Milliseconds on a clock that never jumps and goes on during sleep
    // (Linux: CLOCK_BOOTTIME; Windows: GetTickCount64): the spans between
    // scans. Read once per scan.
    std::function<std::uint64_t()> monotonic_millis;
    // One reading of the top-level windows of other processes, shown or not:
    // those that a window rule can be about (see list_windows in readings.hpp).
    std::function<std::vector<WindowReading>()> list_windows;
    // The pid of the process the watch runs in.
    std::function<std::uint32_t()> own_pid;
    // The cameras and the session kind, read afresh; nothing when the cameras
    // cannot be listed right now.
    std::function<std::optional<MachineRecord>()> read_machine;
    // The program behind a process; called only for reported processes, once
    // per process life. Empty values when the process is gone or unreadable.
    std::function<ProgramInfo(std::uint32_t pid)> read_program;
    // Who vouches for the file behind a process (its signer and signature on
    // Windows, its package on Linux); called only for reported processes,
    // after read_program, until it answers settled. The answer is read off
    // the caller's thread and kept per file: the call waits for it until
    // `deadline` at the latest, and answers unsettled when it is not ready.
    std::function<ProgramOrigin(std::uint32_t pid, std::chrono::steady_clock::time_point deadline)>
        read_origin;
    // When the process started, in system ticks comparable within one system
    // (Windows: the FILETIME creation time; Linux: starttime of
    // /proc/PID/stat); nothing when unknown. Called only where the snapshot
    // gave none and the engine's ancestry or roots need it; the processes the
    // scan measures get theirs from measure_process.
    std::function<std::optional<std::uint64_t>(std::uint32_t pid)> read_start_time;
    // The executable's full path as the system gives it (not written from the
    // home folder); empty when unknown. Called only for descendants of the own
    // process while the engine has a helper folder or file name, once per
    // process life and again when the listing gives the process another name.
    std::function<std::string(std::uint32_t pid)> read_executable_path;
    // The processes of the window's own web engine right now; none where the
    // watch runs without a window.
    std::function<EngineProcesses()> engine_processes;
    // Who records sound or holds a camera: those doing so now, and those
    // whose recording began and ended since the previous call. Never waits
    // for the sound server. Empty where nothing can be known.
    std::function<CaptureReading()> read_capture_use;
};

// The real readings of the system the program was built for.
const Machine& system_machine();

}  // namespace vantrel
