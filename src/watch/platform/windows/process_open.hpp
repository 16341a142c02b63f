#pragma once

#include <windows.h>

namespace vantrel {

// How a reading opens a process: OpenProcess in the program, a recording
// stand-in in tests (an open that is closed again leaves no trace otherwise).
using OpenProcessFunction = HANDLE(WINAPI*)(DWORD access, BOOL inherit, DWORD pid);

// The one right every reading of another process asks for. An ordinary
// program is granted it on the elevated processes of the same user, where
// PROCESS_QUERY_INFORMATION and PROCESS_VM_READ are refused, so a process
// cannot hide from the watch by running as administrator ("Process Security
// and Access Rights", Microsoft Learn).
inline constexpr DWORD READING_ACCESS = PROCESS_QUERY_LIMITED_INFORMATION;
static_assert(READING_ACCESS == 0x1000);

}  // namespace vantrel
