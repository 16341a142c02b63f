#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "readings/line_reader.hpp"

namespace vantrel::testing {

// A child process that the test starts, talks to through pipes and ends
// itself, by its own handle. The memory hog exits when its input closes.
class WindowsChild {
  public:
    // Its standard error joins the output when asked.
    WindowsChild(const std::wstring& program, const std::wstring& arguments,
                 bool merge_stderr = false) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE child_stdin = nullptr;
        HANDLE child_stdout = nullptr;
        if (!CreatePipe(&child_stdin, &stdin_, &inheritable, 0)) {
            return;
        }
        if (!CreatePipe(&stdout_, &child_stdout, &inheritable, 0)) {
            CloseHandle(child_stdin);
            return;
        }
        // Only the child's ends are inherited.
        SetHandleInformation(stdin_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(stdout_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_stdin;
        startup.hStdOutput = child_stdout;
        startup.hStdError = merge_stderr ? child_stdout : GetStdHandle(STD_ERROR_HANDLE);
        std::wstring command_line = L"\"" + program + L"\" " + arguments;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
            process_ = started.hProcess;
            pid_ = started.dwProcessId;
            CloseHandle(started.hThread);
        }
        CloseHandle(child_stdin);
        CloseHandle(child_stdout);
    }

    WindowsChild(const WindowsChild&) = delete;
    WindowsChild& operator=(const WindowsChild&) = delete;

    ~WindowsChild() {
        close_stdin();
        if (process_ != nullptr) {
            // A child that still runs after its input closed is stuck: end it.
            if (!wait_for_exit(5'000)) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, 5'000);
            }
            CloseHandle(process_);
        }
        if (stdout_ != nullptr) {
            CloseHandle(stdout_);
        }
    }

    DWORD pid() const { return pid_; }
    // The child's own process handle, as CreateProcessW gave it.
    HANDLE handle() const { return process_; }

    // The child's next line of output, without its line end; nothing at its end.
    std::optional<std::string> read_line() {
        return read_line_from([this](char& c) {
            DWORD got = 0;
            return stdout_ != nullptr && ReadFile(stdout_, &c, 1, &got, nullptr) && got == 1;
        });
    }

    // Reads the child's output until it has written `line`; false at its end.
    bool wait_for_line(const std::string& line) { return wait_for_line_of(*this, line); }

    // The test stops reading: the child's standard output loses its reader.
    void close_stdout() {
        if (stdout_ != nullptr) {
            CloseHandle(stdout_);
            stdout_ = nullptr;
        }
    }

    void close_stdin() {
        if (stdin_ != nullptr) {
            CloseHandle(stdin_);
            stdin_ = nullptr;
        }
    }

    bool wait_for_exit(DWORD timeout_ms) {
        return process_ != nullptr && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
    }

    // Lets go of the exited child, so that the system can forget it.
    DWORD release() {
        DWORD code = 1;
        if (process_ != nullptr) {
            GetExitCodeProcess(process_, &code);
            CloseHandle(process_);
            process_ = nullptr;
        }
        return code;
    }

  private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HANDLE stdin_ = nullptr;
    HANDLE stdout_ = nullptr;
};

// A file next to the running test program.
inline std::wstring beside_this_program(const std::wstring& file) {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring own(path, length);
    return own.substr(0, own.find_last_of(L"\\/") + 1) + file;
}

}  // namespace vantrel::testing
