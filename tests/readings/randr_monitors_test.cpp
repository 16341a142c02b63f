// The display list against a real X server of the test's own, and without one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "watch/platform/linux/drm_connectors.hpp"
#include "watch/platform/linux/randr_monitors.hpp"
#include "watch/readings.hpp"

extern char** environ;

namespace vantrel {
namespace {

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

// An Xvfb on the first free display number, ended by its pid.
class OwnXvfb {
  public:
    OwnXvfb() {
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
        char* argv[] = {program, displayfd, fd, nolisten, tcp, nullptr};
        if (::posix_spawnp(&pid_, program, &actions, nullptr, argv, environ) != 0) {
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
    ~OwnXvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(RandrMonitors, ListsTheActiveMonitorsOfTheXDisplay) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    EXPECT_EQ(list_randr_monitors(), (std::vector<std::string>{"screen"}));
    const std::vector<std::string> first = list_attached_displays();
    EXPECT_EQ(first, (std::vector<std::string>{"screen"}));
    EXPECT_EQ(list_attached_displays(), first);
}

TEST(RandrMonitors, WithoutAnXDisplayTheKernelsConnectorsAreListed) {
    // A display number that no server uses: 65535 is beyond what anyone starts.
    for (const char* value : {static_cast<const char*>(nullptr), ":65535", "", "not a display"}) {
        DisplayVariable display(value);
        EXPECT_EQ(list_randr_monitors(), std::nullopt) << (value ? value : "unset");
        EXPECT_EQ(list_attached_displays(), list_enabled_drm_connectors("/sys/class/drm"))
            << (value ? value : "unset");
    }
}

}  // namespace
}  // namespace vantrel
