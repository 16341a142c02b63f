#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "watch/platform/windows/process_open.hpp"

namespace vantrel {

// read_start_time, opening the process through `open_process`.
std::optional<std::uint64_t> read_start_time_with(std::uint32_t pid,
                                                  OpenProcessFunction open_process);

// The creation time of an open process (GetProcessTimes, which needs
// PROCESS_QUERY_LIMITED_INFORMATION) as FILETIME ticks; nothing when it
// cannot be read.
std::optional<std::uint64_t> creation_time_of(HANDLE process);

}  // namespace vantrel
