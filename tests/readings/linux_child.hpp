#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "readings/line_reader.hpp"

extern char** environ;

namespace vantrel::testing {

// The argument vector that posix_spawn takes: the program, then the
// arguments, then a null pointer; valid while this lives.
class SpawnArguments {
  public:
    SpawnArguments(const std::string& program, const std::vector<std::string>& arguments)
        : storage_{program} {
        storage_.insert(storage_.end(), arguments.begin(), arguments.end());
        for (std::string& argument : storage_) {
            pointers_.push_back(argument.data());
        }
        pointers_.push_back(nullptr);
    }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// A child process that the test starts, talks to through pipes and ends
// itself, by its pid. The memory hog exits when its standard input closes.
class LinuxChild {
  public:
    // Starts `program` with `arguments`; its standard input and output are
    // pipes, and its standard error joins the output when asked.
    LinuxChild(const std::string& program, const std::vector<std::string>& arguments,
               bool merge_stderr = false) {
        int to_child[2];
        int from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(from_child, O_CLOEXEC) != 0) {
            ::close(to_child[0]);
            ::close(to_child[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        if (merge_stderr) {
            posix_spawn_file_actions_adddup2(&actions, from_child[1], STDERR_FILENO);
        }
        SpawnArguments argv(program, arguments);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.argv(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        stdin_ = to_child[1];
        stdout_ = from_child[0];
    }

    LinuxChild(const LinuxChild&) = delete;
    LinuxChild& operator=(const LinuxChild&) = delete;

    ~LinuxChild() {
        close_stdin();
        if (stdout_ >= 0) {
            ::close(stdout_);
        }
        if (pid_ > 0) {
            // A child that still runs after its input closed is stuck: end it.
            if (!wait_for_exit_without_reaping(5'000)) {
                ::kill(pid_, SIGKILL);
            }
            reap();
        }
    }

    pid_t pid() const { return pid_; }

    // The child's next line of output, without its line end; nothing at its end.
    std::optional<std::string> read_line() {
        return read_line_from([this](char& c) {
            ssize_t got = 0;
            do {
                got = stdout_ >= 0 ? ::read(stdout_, &c, 1) : 0;
            } while (got < 0 && errno == EINTR);
            return got == 1;
        });
    }

    // Reads the child's output until it has written `line`; false on EOF.
    bool wait_for_line(const std::string& line) { return wait_for_line_of(*this, line); }

    // The test stops reading: the child's standard output loses its reader.
    void close_stdout() {
        if (stdout_ >= 0) {
            ::close(stdout_);
            stdout_ = -1;
        }
    }

    // Writes to the child's standard input; false when not all of it went.
    bool write_text(const std::string& text) {
        return stdin_ >= 0 &&
               ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    void close_stdin() {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
    }

    // Waits until the child has exited but leaves it a zombie; false on timeout.
    bool wait_for_exit_without_reaping(int timeout_ms) {
        for (int waited = 0; waited <= timeout_ms; waited += 10) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                return true;
            }
            ::usleep(10'000);
        }
        return false;
    }

    // Collects the exited child; its pid is free again afterwards.
    int reap() {
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};

}  // namespace vantrel::testing
