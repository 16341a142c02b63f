#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "watch/platform/windows/working_set.hpp"
#include "watch/readings.hpp"

namespace vantrel {

static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 72);

std::optional<std::uint64_t> read_working_set_with(std::uint32_t pid,
                                                   OpenProcessFunction open_process) {
    // The idle and the system process are never measured.
    if (pid == 0 || pid == 4) {
        return std::nullopt;
    }
    // The limited right alone: the page "GetProcessMemoryInfo function"
    // also names PROCESS_VM_READ, which an elevated process refuses to an
    // ordinary one, but the counters are query information (psutil's
    // memory_info opens with the same right, psutil pull request 1376).
    HANDLE process = open_process(READING_ACCESS, FALSE, pid);
    if (process == nullptr || process == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    const BOOL read = GetProcessMemoryInfo(process, &counters, sizeof(counters));
    CloseHandle(process);
    if (!read) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(counters.WorkingSetSize);
}

std::optional<std::uint64_t> read_working_set(std::uint32_t pid) {
    return read_working_set_with(pid, &OpenProcess);
}

}  // namespace vantrel
