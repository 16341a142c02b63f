#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include "watch/diagnostics.hpp"

namespace vantrel {
namespace {

// A reader that has gone away must not kill the process with SIGPIPE. The
// signal is blocked in the writer thread only, so the rest of the process
// keeps its own signal handling; the write then fails with EPIPE.
void block_sigpipe_in_this_thread() {
    thread_local const bool blocked = [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
    }();
    (void)blocked;
}

}  // namespace

bool write_to_stream(LineStream stream, std::string_view text) {
    block_sigpipe_in_this_thread();
    const int fd = stream == LineStream::standard_error ? STDERR_FILENO : STDOUT_FILENO;
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool wait_for_output_reader_gone(std::chrono::milliseconds timeout) {
    struct stat info {};
    const bool pipe_or_socket =
        ::fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
    if (!pipe_or_socket) {
        // A file or a terminal has no reader that could leave.
        std::this_thread::sleep_for(timeout);
        return false;
    }
    // The writing end of a pipe reports POLLERR once the reading end is closed;
    // no event needs asking for.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd out{STDOUT_FILENO, 0, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready > 0) {
            return (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace vantrel
