#include <fcntl.h>

#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings.hpp"
#include "watch/readings/proc_text.hpp"

namespace vantrel {
namespace {

std::optional<std::uint64_t> read_statm_resident_bytes(std::uint32_t pid) {
    // "/proc/" + "PID/statm", built without allocating.
    const linux_proc::PidPath relative = linux_proc::pid_path(pid, "statm");
    char path[sizeof("/proc/") + sizeof(relative.text)] = "/proc/";
    std::char_traits<char>::copy(path + 6, relative.text, sizeof(relative.text));
    char buffer[256];
    const std::optional<std::string_view> statm =
        linux_proc::read_small_file(AT_FDCWD, path, buffer);
    if (!statm) {
        return std::nullopt;
    }
    return parse_statm_resident_bytes(*statm, linux_proc::page_size());
}

}  // namespace

// The listing measures every process it lists from its stat file, so a scan
// never asks for this; it stands for a listing that could not.
ProcessMeasure measure_process(std::uint32_t pid) {
    return ProcessMeasure{.working_set = read_statm_resident_bytes(pid),
                          .start_time = read_start_time(pid)};
}

}  // namespace vantrel
