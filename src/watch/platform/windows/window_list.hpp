#pragma once

#include <windows.h>

#include <vector>

#include "watch/window_reading.hpp"

namespace vantrel {

// How the reading asks for a window's display affinity:
// GetWindowDisplayAffinity in the program, a stand-in in tests (Wine answers
// WDA_NONE for every window and cannot set anything else).
using WindowAffinityFunction = BOOL(WINAPI*)(HWND window, DWORD* affinity);

// How it reads a window's styles: GetWindowLongPtrW in the program, a stand-in
// in tests (a window that closes between the enumeration and the read cannot
// be timed).
using WindowLongFunction = LONG_PTR(WINAPI*)(HWND window, int index);

// list_windows, asking for each affinity through `affinity_of` and for the
// styles through `window_long`.
std::vector<WindowReading> list_windows_with(WindowAffinityFunction affinity_of,
                                             WindowLongFunction window_long = &GetWindowLongPtrW);

}  // namespace vantrel
