#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vantrel {

// Queues one line (a line end is added) for standard output and returns at
// once. A background writer does the actual writes, so a stalled or closed
// standard output never blocks or ends the caller; lines are dropped when
// there is no standard output, when a write fails, or when the queue is full.
void write_line(std::string_view line);

// Waits until every queued line has been written or dropped, or the timeout
// has passed. For short-lived programs that must not lose their last lines.
// Returns whether the queue drained.
bool flush_lines(std::chrono::milliseconds timeout);

// Runs first on the writer thread, before any line is written: the program
// installs its fatal-error handling there, as on every thread it starts.
// Set before the first line is queued.
void set_writer_thread_start(void (*start)());

// Writes the whole text to the process's standard output, retrying partial
// writes. Returns false when there is no standard output or a write failed.
// Platform code; called from the writer thread only.
bool write_to_stdout(std::string_view text);

}  // namespace vantrel
