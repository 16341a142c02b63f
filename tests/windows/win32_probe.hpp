#pragma once

// Helpers of the Windows window tests: start a program with its output in a
// file, find the windows of another process, wait for a condition.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantrel::testing {

// A fresh file path in the temporary folder.
inline std::wstring temporary_file(const wchar_t* prefix) {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t path[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, prefix, 0, path);
    return path;
}

inline std::string file_text(const std::wstring& path) {
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    for (std::size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

inline std::vector<std::string> file_lines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::istringstream text(file_text(path));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Polls `done` until it holds or the time is up.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A process that the test starts with standard output and error in one
// file, and ends itself, by its own handle.
class Program {
  public:
    Program(const std::wstring& path, const std::wstring& arguments,
            const std::vector<std::pair<std::wstring, std::wstring>>& environment = {})
        : output_(temporary_file(L"out")) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE output =
            CreateFileW(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = output;
        startup.hStdError = output;
        // The child inherits these variables; this process drops them again.
        for (const auto& [name, value] : environment) {
            SetEnvironmentVariableW(name.c_str(), value.c_str());
        }
        std::wstring command_line = L"\"" + path + L"\" " + arguments;
        PROCESS_INFORMATION started{};
        if (CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &started)) {
            process_ = started.hProcess;
            pid_ = started.dwProcessId;
            CloseHandle(started.hThread);
        }
        for (const auto& [name, value] : environment) {
            SetEnvironmentVariableW(name.c_str(), nullptr);
        }
        CloseHandle(output);
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    ~Program() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
                TerminateProcess(process_, 1);
                WaitForSingleObject(process_, 10'000);
            }
            CloseHandle(process_);
        }
        DeleteFileW(output_.c_str());
    }

    bool started() const { return process_ != nullptr; }
    DWORD pid() const { return pid_; }

    // The exit status, or nothing if the process still runs after the wait.
    std::optional<DWORD> wait_for_exit(DWORD timeout_ms) {
        DWORD code = 0;
        if (process_ == nullptr || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process_, &code)) {
            return std::nullopt;
        }
        return code;
    }

    std::string output() const { return file_text(output_); }

  private:
    std::wstring output_;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// The visible, unowned top-level windows of a process.
inline std::vector<HWND> top_level_windows(DWORD pid) {
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } search{pid, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(data);
            DWORD owner_pid = 0;
            GetWindowThreadProcessId(window, &owner_pid);
            if (owner_pid == wanted->pid && IsWindowVisible(window) &&
                GetWindow(window, GW_OWNER) == nullptr) {
                wanted->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline std::wstring window_title(HWND window) {
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, 256);
    return std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

// The file beside this test program.
inline std::wstring beside_this_test(const std::wstring& file) {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring own(path, length);
    return own.substr(0, own.find_last_of(L"\\/") + 1) + file;
}

}  // namespace vantrel::testing
