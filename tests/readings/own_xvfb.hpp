#pragma once

// An X server of the test's own and the DISPLAY variable that names it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace vantrel::testing {

// Sets DISPLAY for one test and puts the old value back afterwards.
class DisplayVariable {
  public:
    explicit DisplayVariable(const char* value) {
        if (const char* old = std::getenv("DISPLAY")) {
            old_ = old;
        }
        if (value == nullptr) {
            ::unsetenv("DISPLAY");
        } else {
            ::setenv("DISPLAY", value, 1);
        }
    }
    ~DisplayVariable() {
        if (old_) {
            ::setenv("DISPLAY", old_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

  private:
    std::optional<std::string> old_;
};

// The monitors an Xvfb of ours lists: its one screen.
inline const std::vector<std::string> XVFB_MONITORS = {"screen"};

// An Xvfb on the first free display number, ended by its pid.
class OwnXvfb {
  public:
    // On the given display (":N"), or on the first free one.
    explicit OwnXvfb(const std::string& on = "") {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "Xvfb";
        char displayfd[] = "-displayfd";
        char fd[] = "3";
        char nolisten[] = "-nolisten";
        char tcp[] = "tcp";
        std::string display = on;
        std::vector<char*> argv{program, displayfd, fd, nolisten, tcp};
        if (!display.empty()) {
            argv.push_back(display.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&wait, 1, 10'000) == 1 && ::read(ready[0], &c, 1) == 1 &&
               c != '\n') {
            number += c;
        }
        ::close(ready[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~OwnXvfb() { stop(); }

    // Ends the server and waits until it is gone.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);  // in case the test paused it
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // Runs xrandr with `args` on this server; whether it ran and succeeded.
    bool xrandr(std::vector<std::string> args) const {
        args.insert(args.begin(), {"xrandr", "--display", display_});
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const bool started =
            ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return started && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // Stops or resumes the server's process: a server that does not answer.
    void pause() const { ::kill(pid_, SIGSTOP); }
    void resume() const { ::kill(pid_, SIGCONT); }
    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace vantrel::testing
