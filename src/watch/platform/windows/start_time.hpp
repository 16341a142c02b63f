#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "watch/platform/windows/process_open.hpp"

namespace vantrel {

// read_start_time, opening the process through `open_process`.
std::optional<std::uint64_t> read_start_time_with(std::uint32_t pid,
                                                  OpenProcessFunction open_process);

}  // namespace vantrel
