#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantrel::linux_proc {

// "PID/" followed by `file`, NUL-terminated, in the returned record; for the
// *at calls relative to an open /proc. No allocation: this runs for every process.
struct PidPath {
    char text[64];
};
PidPath pid_path(std::uint32_t pid, std::string_view file);

// Reads a small kernel text file relative to `dir_fd` (AT_FDCWD for an absolute path)
// into `buffer`: open, read until a read returns less than asked (kernel texts
// come whole) or the buffer is full, close. Returns
// the text read, or nothing when the file cannot be opened or read.
std::optional<std::string_view> read_small_file(int dir_fd, const char* path,
                                                std::span<char> buffer);

// One read at offset 0 of a kernel text file held open, which gives its text
// anew, into `buffer`; retried when a signal cuts it short. Nothing when the
// read fails (ESRCH for a held file of a process that has been reaped).
std::optional<std::string_view> read_held_file(int fd, std::span<char> buffer);

// The page size, asked of the system once.
std::uint64_t page_size();

}  // namespace vantrel::linux_proc
