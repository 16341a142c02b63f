#pragma once

#include <windows.h>

#include <cstdint>

#include "watch/platform/windows/process_open.hpp"
#include "watch/process_info.hpp"

namespace vantrel {

// measure_process, opening the process through `open_process`.
ProcessMeasure measure_process_with(std::uint32_t pid, OpenProcessFunction open_process);

}  // namespace vantrel
