#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace vantrel {

// How the reading opens a process: OpenProcess in the program, a counting
// stand-in in tests (an open that is closed again leaves no trace otherwise).
using OpenProcessFunction = HANDLE(WINAPI*)(DWORD access, BOOL inherit, DWORD pid);

// read_working_set, opening the process through `open_process`.
std::optional<std::uint64_t> read_working_set_with(std::uint32_t pid,
                                                   OpenProcessFunction open_process);

}  // namespace vantrel
