#pragma once

#include <windows.h>

#include <cstdint>

#include "watch/platform/windows/process_open.hpp"
#include "watch/program_info.hpp"

namespace vantrel {

// read_program, opening the process through `open_process`.
ProgramInfo read_program_with(std::uint32_t pid, OpenProcessFunction open_process);

}  // namespace vantrel
