#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace vantrel {

// How the reading asks for a window's display affinity:
// GetWindowDisplayAffinity in the program, a stand-in in tests (Wine answers
// WDA_NONE for every window and cannot set anything else).
using WindowAffinityFunction = BOOL(WINAPI*)(HWND window, DWORD* affinity);

// list_hidden_from_capture, asking for each affinity through `affinity_of`.
std::vector<std::uint32_t> list_hidden_from_capture_with(WindowAffinityFunction affinity_of);

}  // namespace vantrel
