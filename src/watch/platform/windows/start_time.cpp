/*
 * Reads a process's creation time by pid. It opens the process with READING_ACCESS, reads the
 * creation FILETIME from GetProcessTimes as one 64-bit tick count, and closes the handle before
 * returning.
 */
#include "watch/platform/windows/start_time.hpp"

#include "watch/readings.hpp"

namespace vantrel {

std::optional<std::uint64_t> creation_time_of(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::optional<std::uint64_t> read_start_time_with(std::uint32_t pid,
                                                  OpenProcessFunction open_process) {
    HANDLE process = open_process(READING_ACCESS, FALSE, pid);
    // Null and INVALID_HANDLE_VALUE both count as failure, whichever the open function returns.
    if (process == nullptr || process == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> created = creation_time_of(process);
    CloseHandle(process);
    return created;
}

std::optional<std::uint64_t> read_start_time(std::uint32_t pid) {
    return read_start_time_with(pid, &OpenProcess);
}

}  // namespace vantrel
