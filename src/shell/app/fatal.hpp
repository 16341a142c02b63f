#pragma once

#include <string_view>

namespace vantrel::shell {

// Writes "fatal error on thread '<name>': <message>" to standard error and
// ends the whole process at once (Windows: fail-fast, code 7; POSIX: abort).
// No unwinding and no clean-up, so no lock is ever found left behind.
[[noreturn]] void fatal_error(std::string_view message);

// Names the calling thread in fatal reports.
void set_thread_label(std::string_view label);

// Makes an uncaught exception on the calling thread a fatal error with its
// message. Every thread the program starts calls it first: some runtimes
// (MSVC's) keep one terminate handler per thread.
void install_fatal_handlers();

}  // namespace vantrel::shell
