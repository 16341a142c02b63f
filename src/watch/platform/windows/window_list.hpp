#pragma once

#include <windows.h>

#include <vector>

#include "watch/window_reading.hpp"

namespace vantrel {

// How the reading asks for a window's display affinity:
// GetWindowDisplayAffinity in the program, a stand-in in tests (Wine answers
// WDA_NONE for every window and cannot set anything else).
using WindowAffinityFunction = BOOL(WINAPI*)(HWND window, DWORD* affinity);

// list_windows, asking for each affinity through `affinity_of`.
std::vector<WindowReading> list_windows_with(WindowAffinityFunction affinity_of);

}  // namespace vantrel
