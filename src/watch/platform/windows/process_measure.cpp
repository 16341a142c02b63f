#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "watch/platform/windows/process_measure.hpp"
#include "watch/platform/windows/start_time.hpp"
#include "watch/readings.hpp"

namespace vantrel {

static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 72);

ProcessMeasure measure_process_with(std::uint32_t pid, OpenProcessFunction open_process) {
    // The idle and the system process are never measured.
    if (pid == 0 || pid == 4) {
        return {};
    }
    // The limited right alone: the page "GetProcessMemoryInfo function"
    // also names PROCESS_VM_READ, which an elevated process refuses to an
    // ordinary one, but the counters are query information (psutil's
    // memory_info opens with the same right, psutil pull request 1376).
    // GetProcessTimes asks for the same right, so one open serves both.
    HANDLE process = open_process(READING_ACCESS, FALSE, pid);
    if (process == nullptr || process == INVALID_HANDLE_VALUE) {
        return {};
    }
    ProcessMeasure measure;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
        measure.working_set = static_cast<std::uint64_t>(counters.WorkingSetSize);
    }
    measure.start_time = creation_time_of(process);
    CloseHandle(process);
    return measure;
}

ProcessMeasure measure_process(std::uint32_t pid) {
    return measure_process_with(pid, &OpenProcess);
}

}  // namespace vantrel
