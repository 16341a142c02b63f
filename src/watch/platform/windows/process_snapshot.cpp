#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "watch/platform/windows/process_lists.hpp"
#include "watch/readings.hpp"
#include "watch/text/lower_case.hpp"

namespace vantrel {

static_assert(sizeof(PROCESSENTRY32W) == 568);

std::vector<ProcessInfo> toolhelp_snapshot() {
    std::vector<ProcessInfo> processes;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE) {
        return processes;
    }
    // One record, set up once and reused for every entry.
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (Process32FirstW(snapshot, &entry)) {
        processes.reserve(512);
        do {
            ProcessInfo& process = processes.emplace_back();
            process.pid = entry.th32ProcessID;
            process.name = lower_case_name_from_utf16(
                reinterpret_cast<const char16_t*>(entry.szExeFile), MAX_PATH);
            // The parent comes with the entry: no call per process. The start
            // time and the working set do not, and are read apart.
            process.parent_pid = entry.th32ParentProcessID;
        } while (Process32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return processes;
}

std::uint32_t own_pid() {
    return GetCurrentProcessId();
}

}  // namespace vantrel
