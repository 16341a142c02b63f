/*
 * Reads a process's start time from its stat file under /proc. The file goes into a 1024-byte
 * stack buffer and is parsed with the system page size. A file that cannot be read, or text that
 * does not parse, gives nothing.
 */
#include <fcntl.h>

#include "watch/platform/linux/proc_files.hpp"
#include "watch/readings.hpp"
#include "watch/readings/proc_text.hpp"

namespace vantrel {

std::optional<std::uint64_t> read_start_time(std::uint32_t pid) {
    const linux_proc::PidPath relative = linux_proc::pid_path(pid, "stat");
    const std::string path = std::string("/proc/") + relative.text;
    char buffer[1024];
    const std::optional<std::string_view> text =
        linux_proc::read_small_file(AT_FDCWD, path.c_str(), buffer);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<StatFields> fields = parse_stat(*text, linux_proc::page_size());
    if (!fields) {
        return std::nullopt;
    }
    return fields->start_time;
}

}  // namespace vantrel
