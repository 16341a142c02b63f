/*
 * Small helpers for reading /proc and sysfs into fixed buffers. They build a "PID/file" path in
 * place, read a whole file into a caller's buffer either relative to a folder descriptor or from a
 * descriptor already held, and cache the page size.
 */
#include "watch/platform/linux/proc_files.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace vantrel::linux_proc {

PidPath pid_path(std::uint32_t pid, std::string_view file) {
    PidPath path{};
    // A 32-bit pid has at most 10 digits, so it fits the 16 bytes given here.
    char* out = std::to_chars(path.text, path.text + 16, pid).ptr;
    *out++ = '/';
    // The room keeps one byte for the terminator, and a longer file name is cut to fit. For
    // example, were text 32 bytes with pid 1234, room would be 32 - 1 - 5 = 26.
    const std::size_t room = sizeof(path.text) - 1 - static_cast<std::size_t>(out - path.text);
    const std::size_t length = file.size() < room ? file.size() : room;
    std::memcpy(out, file.data(), length);
    out[length] = '\0';
    return path;
}

std::optional<std::string_view> read_small_file(int dir_fd, const char* path,
                                                std::span<char> buffer) {
    const int fd = ::openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    std::size_t filled = 0;
    bool failed = false;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failed = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
        // The kernel hands its /proc and sysfs texts over whole: a read that
        // does not fill the buffer has reached the end, and the extra read
        // that would only return 0 is saved.
        if (filled < buffer.size()) {
            break;
        }
    }
    ::close(fd);
    if (failed) {
        return std::nullopt;
    }
    // A file larger than the buffer yields only its first buffer.size() bytes, with no sign that
    // it was cut.
    return std::string_view(buffer.data(), filled);
}

std::optional<std::string_view> read_held_file(int fd, std::span<char> buffer) {
    ssize_t got = 0;
    do {
        // pread at offset 0 rereads the held file from its start on each call without moving the
        // descriptor's offset.
        got = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::nullopt;
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(got));
}

std::uint64_t page_size() {
    static const std::uint64_t size = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        // Falls back to 4096 when sysconf reports no usable value.
        return value > 0 ? static_cast<std::uint64_t>(value) : std::uint64_t{4096};
    }();
    return size;
}

}  // namespace vantrel::linux_proc
