#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

extern char** environ;

namespace vantrel {
namespace {

// Runs the helper program in one mode with the given standard output and error
// (-1: closed) and returns its wait status. A program of its own rather than a
// fork: the cases pass in one process, in any order, beside threads of other tests.
int run_helper(const char* mode, int out, int err = STDERR_FILENO, std::string argument = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out < 0) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::string program = DIAGNOSTICS_HELPER_PATH;
    std::string mode_text = mode;
    char* argv[] = {program.data(), mode_text.data(), argument.empty() ? nullptr : argument.data(),
                    nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

bool exited_zero(int status) {
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A temporary file, read back whole.
class TempFile {
  public:
    TempFile() {
        char path[] = "/tmp/vantrel-diag-XXXXXX";
        fd_ = mkstemp(path);
        unlink(path);
    }
    ~TempFile() { close(fd_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_; }
    std::string text() const {
        std::string content(4096, '\0');
        const ssize_t n = pread(fd_, content.data(), content.size(), 0);
        content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return content;
    }

  private:
    int fd_ = -1;
};

TEST(Diagnostics, LinesReachStandardOutputWholeAndInOrder) {
    TempFile out;
    ASSERT_GE(out.fd(), 0);
    EXPECT_TRUE(exited_zero(run_helper("lines", out.fd())));
    EXPECT_EQ(out.text(), "MONITOR CONNECTED: \\\\.\\DISPLAY2\n[Monitor] Baseline captured\n");
}

TEST(Diagnostics, DiagnosticLinesCanBeSentToStandardError) {
    TempFile out;
    TempFile err;
    ASSERT_GE(out.fd(), 0);
    ASSERT_GE(err.fd(), 0);
    EXPECT_TRUE(exited_zero(run_helper("streams", out.fd(), err.fd())));
    EXPECT_EQ(out.text(), "before\ndata\n");
    EXPECT_EQ(err.text(), "diagnostic\n");
}

TEST(Diagnostics, ClosedPipeDoesNotEndTheProcess) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);  // the reader has gone
    const int status = run_helper("one-line", pipe_fds[1]);
    close(pipe_fds[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Diagnostics, StalledReaderNeverBlocksTheCaller) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // The reader never reads: once the pipe is full the writer blocks, and
    // the caller must still get through thousands of lines at once.
    const int status = run_helper("stalled", pipe_fds[1]);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the queue should still hold lines";
}

TEST(Diagnostics, LinesOfEveryStreamAlsoGoToTheLogFile) {
    char folder[] = "/tmp/vantrel-log-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/state/vantrel.log";
    // With no standard output at all, the log still gets every line.
    EXPECT_TRUE(exited_zero(run_helper("log", -1, STDERR_FILENO, log)));
    std::string text(256, '\0');
    const int fd = open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "no log file";
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(text, "first\nsecond\n");
    unlink(log.c_str());
    rmdir((std::string(folder) + "/state").c_str());
    rmdir(folder);
}

TEST(Diagnostics, NoStandardOutputAtAll) {
    EXPECT_TRUE(exited_zero(run_helper("one-line", -1)));
}

TEST(Diagnostics, AReaderThatLeavesIsSeen) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    close(pipe_fds[0]);
    EXPECT_TRUE(exited_zero(run_helper("reader-gone", pipe_fds[1])));
    close(pipe_fds[1]);
}

TEST(Diagnostics, AReaderThatStaysOrAFileIsNotGone) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    EXPECT_TRUE(exited_zero(run_helper("reader-stays", pipe_fds[1])));
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    TempFile file;
    EXPECT_TRUE(exited_zero(run_helper("reader-stays", file.fd())));
}

}  // namespace
}  // namespace vantrel
