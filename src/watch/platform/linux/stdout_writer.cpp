#include <pthread.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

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

bool write_to_stdout(std::string_view text) {
    block_sigpipe_in_this_thread();
    while (!text.empty()) {
        ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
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

}  // namespace vantrel
