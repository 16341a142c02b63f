#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <optional>
#include <vector>

#include "watch/process_info.hpp"

namespace vantrel {

// The two process listings of the Windows build. snapshot_processes() takes
// the one call of ntdll's NtQuerySystemInformation, which opens no process
// and gives each working set and creation time with the entry, and falls
// back to Toolhelp (whose entries leave both to measure_process) where the
// call fails.

using NtQuerySystemInformationFunction = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG,
                                                          PULONG);

// ntdll's NtQuerySystemInformation, found once; null where there is none.
NtQuerySystemInformationFunction nt_query_system_information();

// The list from one call of `query` (SystemProcessInformation), the buffer
// kept and grown as needed; nothing when `query` is null or fails, or the
// list does not parse.
std::optional<std::vector<ProcessInfo>> list_system_processes_with(
    NtQuerySystemInformationFunction query);

// The Toolhelp snapshot: pid, name and parent of each process.
std::vector<ProcessInfo> toolhelp_snapshot();

// snapshot_processes() through `query`: its list, or Toolhelp's where it
// gives none (the log says so once).
std::vector<ProcessInfo> snapshot_processes_with(NtQuerySystemInformationFunction query);

}  // namespace vantrel
