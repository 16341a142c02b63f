#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace vantrel::testing {

// A pid namespace of the test's own: only the processes the test starts
// there are listed, and it hands a pid out again on request (ns_last_pid, in
// the kernel's pid_namespaces(7)). Its init runs in a mount namespace of its
// own with the namespace's proc on /proc, which the test reads from outside
// as proc_root(): nothing is mounted where the test runs, and everything
// ends with the namespace. Needs CAP_SYS_ADMIN; ready() says whether it
// could be made.
class PidNamespace {
  public:
    PidNamespace() {
        int to_init[2];
        int from_init[2];
        if (::pipe2(to_init, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(from_init, O_CLOEXEC) != 0) {
            ::close(to_init[0]);
            ::close(to_init[1]);
            return;
        }
        helper_ = ::fork();
        if (helper_ == 0) {
            ::close(to_init[1]);
            ::close(from_init[0]);
            make_namespace(to_init[0], from_init[1]);
        }
        ::close(to_init[0]);
        ::close(from_init[1]);
        commands_ = to_init[1];
        answers_ = from_init[0];
        if (helper_ < 0) {
            return;
        }
        // The helper tells the init's pid outside, the init that its proc is mounted.
        int outer_pid = -1;
        int mounted = -1;
        for (int i = 0; i < 2; ++i) {
            Message message{};
            if (!read_whole(answers_, &message, sizeof(message))) {
                return;
            }
            (message.tag == Message::OUTER_PID ? outer_pid : mounted) = message.value;
        }
        if (outer_pid > 0 && mounted == 0) {
            init_pid_ = outer_pid;
            proc_root_ = "/proc/" + std::to_string(outer_pid) + "/root/proc";
        }
    }

    PidNamespace(const PidNamespace&) = delete;
    PidNamespace& operator=(const PidNamespace&) = delete;

    // The init sees its commands end, and the namespace ends with it.
    ~PidNamespace() {
        if (commands_ >= 0) {
            ::close(commands_);
        }
        if (answers_ >= 0) {
            ::close(answers_);
        }
        if (helper_ > 0) {
            int status = 0;
            while (::waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    bool ready() const { return init_pid_ > 0; }
    const std::string& proc_root() const { return proc_root_; }

    // A child that waits until it is ended: a forked copy of the test
    // program. Its pid in the namespace, or nothing.
    std::optional<int> start_waiting() { return ask({Command::START_WAITING, 0, {}, {}}); }

    // A child that runs `program` with one argument, its standard input a
    // pipe that stays open; answered once it has executed the program.
    std::optional<int> start_program(const std::string& program, const std::string& argument) {
        Command command{Command::START_PROGRAM, 0, {}, {}};
        std::snprintf(command.program, sizeof(command.program), "%s", program.c_str());
        std::snprintf(command.argument, sizeof(command.argument), "%s", argument.c_str());
        return ask(command);
    }

    // Kills the child; collects it where `reap` (its pid is free again),
    // otherwise waits until it is a zombie, which reap() collects.
    bool end(int pid, bool reap = true) {
        return ask({reap ? Command::END : Command::END_AS_ZOMBIE, pid, {}, {}}).has_value();
    }
    bool reap(int pid) { return ask({Command::REAP, pid, {}, {}}).has_value(); }

    // The next child started gets `pid`.
    bool hand_out_next(int pid) { return ask({Command::NEXT_PID, pid, {}, {}}).has_value(); }

  private:
    struct Command {
        enum Op { START_WAITING, START_PROGRAM, END, END_AS_ZOMBIE, REAP, NEXT_PID } op;
        int pid;
        char program[512];
        char argument[64];
    };
    struct Message {
        enum Tag { OUTER_PID, MOUNTED, ANSWER } tag;
        int value;
    };

    static bool read_whole(int fd, void* data, std::size_t size) {
        auto* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::read(fd, bytes, size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    static void send(int fd, Message::Tag tag, int value) {
        const Message message{tag, value};
        (void)!::write(fd, &message, sizeof(message));
    }

    // The answer to one command: a value of 0 or more, nothing for -1.
    std::optional<int> ask(const Command& command) {
        Message answer{};
        if (!ready() || ::write(commands_, &command, sizeof(command)) != sizeof(command) ||
            !read_whole(answers_, &answer, sizeof(answer)) || answer.value < 0) {
            return std::nullopt;
        }
        return answer.value;
    }

    // In the forked helper: the namespaces, then their init. Never returns.
    [[noreturn]] static void make_namespace(int commands, int answers) {
        if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
            send(answers, Message::OUTER_PID, -1);
            send(answers, Message::MOUNTED, -1);
            ::_exit(1);
        }
        const pid_t init = ::fork();
        if (init == 0) {
            run_init(commands, answers);
        }
        send(answers, Message::OUTER_PID, init);
        if (init < 0) {
            send(answers, Message::MOUNTED, -1);
            ::_exit(1);
        }
        ::close(commands);
        ::close(answers);
        int status = 0;
        while (::waitpid(init, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    [[noreturn]] static void run_init(int commands, int answers) {
        const bool mounted =
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
        send(answers, Message::MOUNTED, mounted ? 0 : -1);
        // The programs' standard input: never at its end while the init lives.
        int input[2] = {-1, -1};
        (void)::pipe(input);
        Command command{};
        while (read_whole(commands, &command, sizeof(command))) {
            send(answers, Message::ANSWER, obey(command, input[0]));
        }
        ::kill(-1, SIGKILL);  // every other process of the namespace
        ::_exit(0);
    }

    static int obey(Command& command, int input) {
        switch (command.op) {
            case Command::START_WAITING: {
                const pid_t child = ::fork();
                if (child == 0) {
                    for (;;) {
                        ::pause();
                    }
                }
                return child;
            }
            case Command::START_PROGRAM:
                return start(command.program, command.argument, input);
            case Command::END:
            case Command::END_AS_ZOMBIE: {
                if (::kill(command.pid, SIGKILL) != 0) {
                    return -1;
                }
                siginfo_t info{};
                const int flags = WEXITED | (command.op == Command::END ? 0 : WNOWAIT);
                while (::waitid(P_PID, static_cast<id_t>(command.pid), &info, flags) != 0) {
                    if (errno != EINTR) {
                        return -1;
                    }
                }
                return 0;
            }
            case Command::REAP: {
                int status = 0;
                return ::waitpid(command.pid, &status, 0) == command.pid ? 0 : -1;
            }
            case Command::NEXT_PID: {
                const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
                char text[16];
                const int length = std::snprintf(text, sizeof(text), "%d", command.pid - 1);
                const bool written =
                    fd >= 0 && ::write(fd, text, static_cast<std::size_t>(length)) ==
                                   static_cast<ssize_t>(length);
                if (fd >= 0) {
                    ::close(fd);
                }
                return written ? 0 : -1;
            }
        }
        return -1;
    }

    // Forks and executes; answered once the program runs (the pipe, closed on
    // exec, then reads its end) or has failed to start.
    static int start(const char* program, const char* argument, int input) {
        int executed[2];
        if (::pipe2(executed, O_CLOEXEC) != 0) {
            return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(input, STDIN_FILENO);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
            ::execv(program, argv);
            const char failed = 1;
            (void)!::write(executed[1], &failed, 1);
            ::_exit(127);
        }
        ::close(executed[1]);
        char failed = 0;
        ssize_t got = 0;
        while ((got = ::read(executed[0], &failed, 1)) < 0 && errno == EINTR) {
        }
        ::close(executed[0]);
        if (child > 0 && got != 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            return -1;
        }
        return child;
    }

    int commands_ = -1;
    int answers_ = -1;
    pid_t helper_ = -1;    // the process that made the namespace: its init's parent
    pid_t init_pid_ = -1;  // outside the namespace
    std::string proc_root_;
};

}  // namespace vantrel::testing
