#pragma once

// What the Win32 window and a second start of the program both know of
// the main window.

#include <windows.h>

namespace vantrel::shell::platform {

inline constexpr const wchar_t* WINDOW_CLASS = L"com.mirovane.app.window";
// On the main window, from a second start of the program: come to the front.
inline constexpr UINT WM_SHOW_FIRST_INSTANCE = WM_APP + 2;

}  // namespace vantrel::shell::platform
