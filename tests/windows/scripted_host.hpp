#pragma once

// The Win32 host in this process on a scripted stand-in engine: the
// engine's log says what the host told it to do, and the person's browser
// is a recording stand-in for ShellExecuteExW that writes its calls to the
// same log.

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config_builder.hpp"
#include "shell/host/host.hpp"
#include "shell/platform/windows/win32_host.hpp"
#include "windows/win32_probe.hpp"

namespace vantrel::testing {

inline constexpr const char* START_URL = "https://interview.kestrova.example/";

// What the host handed to ShellExecuteExW.
struct ShellCall {
    std::wstring verb;
    std::wstring file;
    bool has_parameters = false;
    HWND window = nullptr;
    int show = 0;
    ULONG mask = 0;
};

inline std::vector<ShellCall>& shell_calls() {
    static std::vector<ShellCall> calls;
    return calls;
}

// The stand-in engine's log of the run: the recording browser writes its
// calls there too, so that the log says what came first.
inline std::wstring& engine_log_path() {
    static std::wstring path;
    return path;
}

// Writes one line of the test's own into the engine's log, as the engine
// writes its lines.
inline void add_to_engine_log(const std::string& what) {
    if (std::FILE* log = _wfopen(engine_log_path().c_str(), L"ab")) {
        const std::string line = std::to_string(GetTickCount64()) + " " + what + "\n";
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }
}

inline BOOL WINAPI record_shell_execute(SHELLEXECUTEINFOW* info) {
    shell_calls().push_back({info->lpVerb != nullptr ? info->lpVerb : L"",
                             info->lpFile != nullptr ? info->lpFile : L"",
                             info->lpParameters != nullptr, info->hwnd, info->nShow, info->fMask});
    std::string line = "browser ";
    for (const wchar_t* c = info->lpFile; c != nullptr && *c != L'\0'; ++c) {
        line += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    add_to_engine_log(line);
    return TRUE;
}

// One line of the stand-in's log: when, and what.
struct LogLine {
    std::uint64_t at_ms = 0;
    std::string what;
};

inline std::vector<LogLine> engine_log(const std::wstring& path) {
    std::vector<LogLine> lines;
    for (const std::string& line : file_lines(path)) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            lines.push_back({std::strtoull(line.c_str(), nullptr, 10), line.substr(space + 1)});
        }
    }
    return lines;
}

inline std::vector<std::string> lines_starting(const std::vector<LogLine>& log,
                                               const std::string& start) {
    std::vector<std::string> found;
    for (const LogLine& line : log) {
        if (line.what.rfind(start, 0) == 0) {
            found.push_back(line.what);
        }
    }
    return found;
}

// The stand-in's log keeps each page on one line.
inline std::string one_line(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Sets an environment variable of this process for one scope; the stand-in
// engine reads it when it is created.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name_, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const wchar_t* name_;
};

// One run of the host with the product's configuration on a scripted
// stand-in, until `done` holds for the engine's log (checked from the UI
// thread every 50 ms) or `limit` has passed.
struct ScriptedRun {
    std::vector<LogLine> log;
    int ready = 0;
    int page_lost = 0;
    // What the host told of the engine's root processes, each time.
    struct EngineRoots {
        std::vector<ProcessKey> roots;
        std::string executable_folder;
    };
    std::vector<EngineRoots> engine_roots;
    bool done = false;
};

// What a test adds to a scripted run: its own side of the page (set up
// with the host before the window opens) and work at each check.
struct RunHooks {
    std::function<void(shell::Host&, shell::PageSetup&)> page;
    std::function<void(const std::vector<LogLine>&)> check;
    // On the UI thread once the loop has ended, before the host goes.
    std::function<void()> loop_ended;
};

inline ScriptedRun run_scripted(const std::string& script,
                                std::function<bool(const std::vector<LogLine>&)> done,
                                std::chrono::milliseconds limit = std::chrono::seconds(15),
                                const RunHooks& hooks = {}) {
    ScriptedRun run;
    const std::wstring script_file = temporary_file(L"eng");
    const std::wstring log_file = temporary_file(L"log");
    {
        std::FILE* file = _wfopen(script_file.c_str(), L"wb");
        std::fwrite(script.data(), 1, script.size(), file);
        std::fclose(file);
    }
    shell_calls().clear();
    engine_log_path() = log_file;
    {
        ScopedVariable script_variable(L"VANTREL_STAND_IN_ENGINE_SCRIPT", script_file);
        ScopedVariable log_variable(L"VANTREL_STAND_IN_ENGINE_LOG", log_file);
        const shell::AppConfig config = config::build_app_config();
        std::string error;
        std::unique_ptr<shell::Host> host =
            shell::platform::create_win32_host({&record_shell_execute}, error);
        EXPECT_NE(host, nullptr) << error;
        if (host == nullptr) {
            return run;
        }
        shell::PageSetup page;
        page.start_url = START_URL;
        page.own_origin = "https://interview.kestrova.example";
        page.receive = [](const shell::PageMessage&) {};
        page.ready = [&] { ++run.ready; };
        page.page_lost = [&] { ++run.page_lost; };
        page.engine_started = [&](std::vector<ProcessKey> roots, std::string folder) {
            run.engine_roots.push_back({std::move(roots), std::move(folder)});
        };
        if (hooks.page) {
            hooks.page(*host, page);
        }
        // Hidden: nothing here looks at the window, and Wine takes seconds to
        // take a shown one down.
        shell::WindowConfig window = config.windows.front();
        window.visible = false;
        EXPECT_EQ(host->open_window(config, window, std::move(page)), std::nullopt);
        // A thread timer of the UI thread watches the log.
        static std::function<void()> check;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        check = [&] {
            const std::vector<LogLine> log = engine_log(log_file);
            if (hooks.check) {
                hooks.check(log);
            }
            const bool finished = done(log);
            if (finished || std::chrono::steady_clock::now() > deadline) {
                run.done = finished;
                host->close_window();
            }
        };
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
            if (check) {
                check();
            }
        });
        host->run_loop();
        if (hooks.loop_ended) {
            hooks.loop_ended();
        }
        KillTimer(nullptr, timer);
        check = nullptr;
    }
    run.log = engine_log(log_file);
    DeleteFileW(script_file.c_str());
    DeleteFileW(log_file.c_str());
    return run;
}

inline bool has_line(const std::vector<LogLine>& log, const std::string& what) {
    return std::any_of(log.begin(), log.end(),
                       [&](const LogLine& line) { return line.what == what; });
}

inline std::vector<std::uint64_t> times_of(const std::vector<LogLine>& log,
                                           const std::string& what) {
    std::vector<std::uint64_t> times;
    for (const LogLine& line : log) {
        if (line.what == what) {
            times.push_back(line.at_ms);
        }
    }
    return times;
}

}  // namespace vantrel::testing
