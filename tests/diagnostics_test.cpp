#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <string>

#include "watch/diagnostics.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Runs body in a forked child whose standard output is the given fd, and
// returns the child's wait status; the child exits 1 when body returns false. Forking keeps the
// test runner's own standard output and signal state untouched.
template <class Body>
int in_child_with_stdout(int fd, Body body) {
    pid_t child = fork();
    if (child == 0) {
        dup2(fd, STDOUT_FILENO);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(Diagnostics, LinesReachStandardOutputWholeAndInOrder) {
    char path[] = "/tmp/vantrel-diag-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    int status = in_child_with_stdout(fd, [] {
        write_line("MONITOR CONNECTED: \\\\.\\DISPLAY2");
        write_line("[Monitor] Baseline captured");
        return flush_lines(5s);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string text(256, '\0');
    text.resize(static_cast<std::size_t>(pread(fd, text.data(), text.size(), 0)));
    close(fd);
    unlink(path);
    EXPECT_EQ(text, "MONITOR CONNECTED: \\\\.\\DISPLAY2\n[Monitor] Baseline captured\n");
}

TEST(Diagnostics, ClosedPipeDoesNotEndTheProcess) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);  // the reader has gone
    int status = in_child_with_stdout(pipe_fds[1], [] {
        write_line("nobody reads this");
        return flush_lines(5s);
    });
    close(pipe_fds[1]);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Diagnostics, StalledReaderNeverBlocksTheCaller) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The reader never reads: once the pipe is full the writer blocks, and
    // the caller must still get through thousands of lines at once.
    int status = in_child_with_stdout(pipe_fds[1], [] {
        alarm(20);  // a blocked caller would be killed and fail the test
        std::string line(1000, 'x');
        for (int i = 0; i < 10000; ++i) {
            write_line(line);
        }
        return !flush_lines(100ms);
    });
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the queue should still hold lines";
}

TEST(Diagnostics, NoStandardOutputAtAll) {
    int status = in_child_with_stdout(STDOUT_FILENO, [] {
        close(STDOUT_FILENO);
        write_line("dropped");
        return flush_lines(5s);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace vantrel
