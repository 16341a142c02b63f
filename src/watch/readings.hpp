#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "watch/process_info.hpp"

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
// the order the system lists them.
std::vector<std::string> list_attached_displays();

// Wall-clock whole milliseconds since 1970-01-01 00:00 UTC; 0 before that.
std::uint64_t now_millis();

}  // namespace vantrel
