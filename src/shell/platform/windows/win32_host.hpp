#pragma once

// The Win32 host with the system calls it hands the person's own programs
// to: ShellExecuteExW in the program, a recording stand-in in tests (a call
// that really opens a browser would leave the test machine).

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>

#include "shell/host/host.hpp"
#include "shell/host/window_placement.hpp"

namespace vantrel::shell::platform {

using ShellExecuteFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);

struct HostSystemCalls {
    ShellExecuteFunction shell_execute = &ShellExecuteExW;
};

// Where the window goes: a client area of the window's logical size at
// `dpi` inside the frame of `style`, at the position the system proposed
// (or centred, if the window asks for it), then fitted into the monitor's
// work area. Physical pixels.
PixelRect window_rect_in_work_area(const WindowConfig& window, DWORD style, DWORD ex_style,
                                   UINT dpi, POINT proposed, const RECT& work_area);

// The window styles the host gives this window.
DWORD window_style_for(const WindowConfig& window);
DWORD window_ex_style_for(const WindowConfig& window);

// create_host() with these calls, without its one-instance check.
std::unique_ptr<Host> create_win32_host(HostSystemCalls calls, std::string& error);

}  // namespace vantrel::shell::platform
