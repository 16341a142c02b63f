#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "watch/platform/windows/process_open.hpp"

namespace vantrel {

// read_working_set, opening the process through `open_process`.
std::optional<std::uint64_t> read_working_set_with(std::uint32_t pid,
                                                   OpenProcessFunction open_process);

}  // namespace vantrel
