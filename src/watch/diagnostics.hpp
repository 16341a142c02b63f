#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// The two streams a line can go to.
enum class LineStream { standard_output, standard_error };

// Queues one diagnostic line (a line end is added) for the diagnostic stream,
// standard output unless the program chose otherwise, and returns at once. A
// background writer does the actual writes, so a stalled or closed stream never
// blocks or ends the caller; lines are dropped when the stream is missing, when a
// write fails, or when the queue is full.
void write_line(std::string_view line);

// The same for the given stream. Lines keep the order in which they were queued,
// whatever their streams.
void write_line_to(LineStream stream, std::string_view line);

// Chooses the stream of the diagnostic lines queued from now on. A program whose
// standard output carries data of its own sends them to standard error.
void set_diagnostic_stream(LineStream stream);

// Waits until every queued line has been written or dropped, or the timeout
// has passed. For short-lived programs that must not lose their last lines.
// Returns whether the queue drained.
bool flush_lines(std::chrono::milliseconds timeout);

// Runs first on the writer thread, before any line is written: the program
// installs its fatal-error handling there, as on every thread it starts.
// Set before the first line is queued.
void set_writer_thread_start(void (*start)());

// Every line queued from now on also goes to this file, which is kept at
// most MAX_LOG_BYTES with one older file beside it (watch/log_file.hpp): a
// windowed program's streams often lead nowhere. Set once, at start-up.
void set_log_file(std::filesystem::path path);

// Appends the text to that file at once, on the calling thread and past the
// queue: for a report written just before the process ends. Nothing when no
// log file is set.
void append_to_log_now(std::string_view text);

// Writes the whole text to the stream, retrying partial writes. Returns false when
// the process has no such stream or a write failed. Platform code; called from the
// writer thread only.
bool write_to_stream(LineStream stream, std::string_view text);

// Waits until standard output's reader has gone away (a pipe whose reading end
// was closed) or the timeout has passed; returns whether the reader is gone.
// Platform code.
bool wait_for_output_reader_gone(std::chrono::milliseconds timeout);

}  // namespace vantrel
