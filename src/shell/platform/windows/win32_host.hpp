#pragma once

// The Win32 host with the system calls it hands the person's own programs
// to: ShellExecuteExW in the program, a recording stand-in in tests (a call
// that really opens a browser would leave the test machine).

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>

#include "shell/host/host.hpp"

namespace vantrel::shell::platform {

using ShellExecuteFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW* info);

struct HostSystemCalls {
    ShellExecuteFunction shell_execute = &ShellExecuteExW;
};

// create_host() with these calls.
std::unique_ptr<Host> create_win32_host(HostSystemCalls calls, std::string& error);

}  // namespace vantrel::shell::platform
