#pragma once

// The system calls through which the Win32 host hands something to the
// person's own programs: ShellExecuteExW in the program, a recording
// stand-in in tests (a call that really opens a browser would leave the test
// machine).

#include <windows.h>

#include <shellapi.h>

namespace vantrel::shell::platform {

using ShellExecuteFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);

struct HostSystemCalls {
    ShellExecuteFunction shell_execute = &ShellExecuteExW;
};

}  // namespace vantrel::shell::platform
