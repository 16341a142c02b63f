#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "watch/platform/windows/process_open.hpp"
#include "watch/program_info.hpp"

namespace vantrel {

// The executable's full Win32 path (QueryFullProcessImageNameW), the process
// opened through `open_process`; empty when it cannot be read.
std::wstring image_path_of(std::uint32_t pid, OpenProcessFunction open_process);

// read_program, opening the process through `open_process`.
ProgramInfo read_program_with(std::uint32_t pid, OpenProcessFunction open_process);

}  // namespace vantrel
