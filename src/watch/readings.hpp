#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/capture_use.hpp"
#include "watch/machine_record.hpp"
#include "watch/process_info.hpp"
#include "watch/program_info.hpp"
#include "watch/program_origin.hpp"
#include "watch/window_reading.hpp"

namespace vantrel {

// The machine's readings, one implementation per system. No error is
// reported. Every handle is closed before returning, and nothing is kept
// between calls, except by the process listing, read_origin and
// read_capture_use (below):
// - on Linux the listing holds each listed process's /proc/PID/statm open
//   from its second listing on, with the parent, start time and name read
//   before, and reads only that file at the next listings. Each file is
//   closed when the listing finds its process ended (reaped, or a zombie), by
//   release_held_readings() and at exit. Past 4,096 files, or where no
//   descriptor can be had, processes are read anew at every listing, and the
//   log says so once (platform/linux/process_table.hpp).
// - on Windows it keeps the buffer that the system fills, grown to fit.
// Either is guarded by a lock of its own: any thread may list.

// The running processes in the order the system lists them, with their
// parents, start times and working sets; empty when the system refuses the
// listing.
std::vector<ProcessInfo> snapshot_processes();

// Closes whatever the process listing holds between calls; the next listing
// opens it anew. Called when a watch starts.
void release_held_readings();

// The current working set of one process in bytes and when it started, read
// together (Windows: one open of the process for both); nothing for either
// when it cannot be read (gone, not accessible, or never measured: the idle
// and the system process on Windows, a kernel thread or a zombie's memory on
// Linux).
ProcessMeasure measure_process(std::uint32_t pid);

// The device names of the displays attached to the desktop, unchanged, in
// the order the system lists them. Nothing when they cannot be known right
// now: on Linux, while the X display has not answered yet; Windows always
// knows.
std::optional<std::vector<std::string>> list_attached_displays();

// Wall-clock whole milliseconds since 1970-01-01 00:00 UTC; 0 before that.
std::uint64_t now_millis();

// Whole milliseconds since the system started, sleep included; never goes
// back (Linux: CLOCK_BOOTTIME; Windows: GetTickCount64).
std::uint64_t monotonic_millis();

// The top-level windows of other processes, shown or not, that a window rule
// can be about, top of the z-order first: each window whose display affinity
// keeps it out of screen capture, and each topmost click-through window. The
// rest are settled by the fewest questions and left out. Size and alpha are
// read only for a window that is also visible and not minimised (0 and
// nothing otherwise), the class name only for one of those that is also
// large enough and not fully transparent ("" otherwise). Empty where the system can tell
// neither (X11).
std::vector<WindowReading> list_windows();

// The pid of this process.
std::uint32_t own_pid();

// The cameras and the microphones that the system offers to programs, each in
// its order, and whether the session is remote. The unattributed recordings
// are left at 0: the count is the watch's, which judges each recording's
// claim against its scan (judge_capture). Nothing when the cameras cannot be
// listed right now (on Windows, when COM cannot be used on the calling
// thread).
std::optional<MachineRecord> read_machine_record();
// The program behind a process: its executable's path, written from the
// person's home folder where it lies inside it, and on Windows the version
// resource's texts. Empty values when the process is gone or unreadable.
ProgramInfo read_program(std::uint32_t pid);

// Who vouches for the file behind a process: on Windows its signer and
// signature, checked once per file (its path, size and last write); on Linux
// the Debian package that owns it, from an index of dpkg's lists built once
// and again when they change. The work is done on a worker thread of its
// own and kept, and the call waits for it until `deadline` at the latest
// (unsettled when not ready then). Never waits on the network. Empty values,
// settled, when the process is gone or unreadable.
ProgramOrigin read_origin(std::uint32_t pid, std::chrono::steady_clock::time_point deadline);

// When the process started, in system ticks comparable within this system
// (Windows: the FILETIME creation time; Linux: starttime of /proc/PID/stat).
// Nothing when unknown.
std::optional<std::uint64_t> read_start_time(std::uint32_t pid);

// The executable's full path as the system gives it; empty when unknown.
std::string read_executable_path(std::uint32_t pid);

// Who records sound or holds a camera (see Machine::read_capture_use). It
// keeps what it learns between calls. Linux: a connection to the sound
// server on a thread of its own, whose table the call only reads, and the
// holders of the camera nodes, looked for again only when a node is opened
// or closed. Windows: the capture sessions and the sensor
// activity monitor, read on threads of their own with bounded waits, and the
// consent store, read again when it changes. Nothing when the system can tell
// nothing.
CaptureReading read_capture_use();

}  // namespace vantrel
