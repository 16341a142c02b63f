#pragma once

// The Win32 host, made with the system calls it hands the person's own
// programs to (host_system_calls.hpp).

#include <memory>
#include <string>

#include "shell/host/host.hpp"
#include "shell/platform/windows/host_system_calls.hpp"
#include "shell/platform/windows/win32_placement.hpp"

namespace vantrel::shell::platform {

// create_host() with these calls, without its one-instance check.
std::unique_ptr<Host> create_win32_host(HostSystemCalls calls, std::string& error);

}  // namespace vantrel::shell::platform
