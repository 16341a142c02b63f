#pragma once

// A PulseAudio server of the test's own: its own runtime folder, the native
// protocol on a Unix socket there, a null sink ("speakers") and a null source
// ("cable"), no autospawn, ended by its pid. PULSE_SERVER names it for the
// test's process and the children it starts while the server lives.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "readings/linux_child.hpp"

extern char** environ;

namespace vantrel::testing {

// Runs `program` with `arguments` and the environment as it stands, output
// to /dev/null; its pid, or -1. With `with_test`, it is killed when the test
// ends, however it ends (util-linux's setpriv sets the parent-death signal),
// so that a test stopped by a sanitizer leaves no server behind.
inline pid_t spawn_quietly(const std::string& program, const std::vector<std::string>& arguments,
                           bool with_test = true) {
    if (with_test) {
        std::vector<std::string> tied{"--pdeathsig", "KILL", program};
        tied.insert(tied.end(), arguments.begin(), arguments.end());
        return spawn_quietly("setpriv", tied, false);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    SpawnArguments argv(program, arguments);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.argv(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends a child of the test by its pid and collects it.
inline void end_child(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Runs a program to its end; its exit status, or -1.
inline int run_quietly(const std::string& program, const std::vector<std::string>& arguments) {
    const pid_t pid = spawn_quietly(program, arguments, false);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OwnSoundServer {
  public:
    // In a folder of its own under `parent`.
    explicit OwnSoundServer(const std::filesystem::path& parent) : folder_(parent / "sound") {
        std::filesystem::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700);
        ::setenv("PULSE_SERVER", server().c_str(), 1);
        start();
    }
    ~OwnSoundServer() {
        stop();
        ::unsetenv("PULSE_SERVER");
    }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    std::string socket() const { return (folder_ / "pulse" / "native").string(); }
    std::string server() const { return "unix:" + socket(); }
    pid_t pid() const { return pid_; }

    // Starts it (again): true once it answers.
    bool start() {
        const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string kept = old_runtime == nullptr ? "" : old_runtime;
        const char* old_home = std::getenv("HOME");
        const std::string kept_home = old_home == nullptr ? "" : old_home;
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        ::setenv("HOME", folder_.c_str(), 1);
        pid_ = spawn_quietly(
            "pulseaudio",
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
             "-L", "module-native-protocol-unix auth-anonymous=1", "-L",
             "module-null-sink sink_name=speakers", "-L", "module-null-source source_name=cable"});
        kept.empty() ? ::unsetenv("XDG_RUNTIME_DIR") : ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
        kept_home.empty() ? ::unsetenv("HOME") : ::setenv("HOME", kept_home.c_str(), 1);
        for (int tries = 0; tries < 100 && pid_ > 0; ++tries) {
            if (pactl({"info"}) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void stop() {
        end_child(pid_);
        pid_ = -1;
    }

    int pactl(const std::vector<std::string>& arguments) const {
        return run_quietly("pactl", arguments);
    }

    // The recording streams the server lists now (`pactl list short
    // source-outputs`, one line each).
    std::size_t recording_streams() const {
        LinuxChild listing("/usr/bin/pactl", {"list", "short", "source-outputs"});
        std::size_t count = 0;
        while (std::optional<std::string> line = listing.read_line()) {
            count += line->empty() ? 0 : 1;
        }
        return count;
    }

    // Waits up to `limit` until the server lists `count` recording streams;
    // whether it did.
    bool wait_for_recording_streams(
        std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (recording_streams() != count) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

  private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// A recorder of the test's own (parec, or the sound recorder), ended by its
// pid; `claim` forges the pid it tells the server through
// PULSE_PROP_OVERRIDE.
class Recorder {
  public:
    explicit Recorder(const std::string& source, const std::string& claim = "") {
        if (!claim.empty()) {
            ::setenv("PULSE_PROP_OVERRIDE", ("application.process.id='" + claim + "'").c_str(), 1);
        }
        pid_ = spawn_quietly("parec", {"--device=" + source});
        ::unsetenv("PULSE_PROP_OVERRIDE");
    }
    ~Recorder() { end_child(pid_); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

}  // namespace vantrel::testing
