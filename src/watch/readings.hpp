#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/process_info.hpp"
#include "watch/program_info.hpp"

namespace vantrel {

// The machine's readings, one implementation per system. Stateless: nothing is
// kept between calls, no error is reported, every handle is closed before
// returning.

// The running processes in the order the system lists them; empty when the
// system refuses the listing.
std::vector<ProcessInfo> snapshot_processes();

// The current working set of one process in bytes, or nothing when the
// process cannot be measured (gone, not accessible, or never measured).
std::optional<std::uint64_t> read_working_set(std::uint32_t pid);

// The device names of the displays attached to the desktop, unchanged, in
// the order the system lists them. Nothing when they cannot be known right
// now: on Linux, while the X display has not answered yet; Windows always
// knows.
std::optional<std::vector<std::string>> list_attached_displays();

// Wall-clock whole milliseconds since 1970-01-01 00:00 UTC; 0 before that.
std::uint64_t now_millis();

// The pids of the processes, other than this one, that own at least one
// visible top-level window whose display affinity keeps it out of screen
// capture, each once, in the order their windows are listed. Empty where the
// system has no such setting.
std::vector<std::uint32_t> list_hidden_from_capture();

// The pid of this process.
std::uint32_t own_pid();

// The program behind a process: its executable's path, written from the
// person's home folder where it lies inside it, and on Windows the version
// resource's texts. Empty values when the process is gone or unreadable.
ProgramInfo read_program(std::uint32_t pid);

// When the process started, in system ticks comparable within this system
// (Windows: the FILETIME creation time; Linux: starttime of /proc/PID/stat).
// Nothing when unknown.
std::optional<std::uint64_t> read_start_time(std::uint32_t pid);

// The executable's full path as the system gives it; empty when unknown.
std::string read_executable_path(std::uint32_t pid);

}  // namespace vantrel
