// What the Win32 host does with what happens to the page: the stand-in
// engine, scripted in this process, fails its processes and loads and asks
// for downloads and new windows; its log says what the host told it to do.
// The person's browser is a recording stand-in for ShellExecuteExW.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config_builder.hpp"
#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/host/host.hpp"
#include "shell/host/load_error_page.hpp"
#include "shell/host/reload_limiter.hpp"
#include "shell/platform/windows/engine_options.hpp"
#include "shell/platform/windows/win32_host.hpp"
#include "windows/win32_probe.hpp"

namespace vantrel::testing {
namespace {

using shell::LoadFailure;
using shell::platform::FailedLoad;
using shell::platform::NavigationError;

constexpr const char* START_URL = "https://interview.kestrova.example/";

// What the host handed to ShellExecuteExW.
struct ShellCall {
    std::wstring verb;
    std::wstring file;
    bool has_parameters = false;
    HWND window = nullptr;
    int show = 0;
};

std::vector<ShellCall>& shell_calls() {
    static std::vector<ShellCall> calls;
    return calls;
}

BOOL WINAPI record_shell_execute(SHELLEXECUTEINFOW* info) {
    shell_calls().push_back({info->lpVerb != nullptr ? info->lpVerb : L"",
                             info->lpFile != nullptr ? info->lpFile : L"",
                             info->lpParameters != nullptr, info->hwnd, info->nShow});
    return TRUE;
}

// One line of the stand-in's log: when, and what.
struct LogLine {
    std::uint64_t at_ms = 0;
    std::string what;
};

std::vector<LogLine> engine_log(const std::wstring& path) {
    std::vector<LogLine> lines;
    for (const std::string& line : file_lines(path)) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            lines.push_back({std::strtoull(line.c_str(), nullptr, 10), line.substr(space + 1)});
        }
    }
    return lines;
}

std::vector<std::string> lines_starting(const std::vector<LogLine>& log, const std::string& start) {
    std::vector<std::string> found;
    for (const LogLine& line : log) {
        if (line.what.rfind(start, 0) == 0) {
            found.push_back(line.what);
        }
    }
    return found;
}

// The stand-in's log keeps each page on one line.
std::string one_line(std::string text) {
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
// thread every 50 ms) or 15 s have passed.
struct ScriptedRun {
    std::vector<LogLine> log;
    int ready = 0;
    int page_lost = 0;
    // What the host told of the engine's root processes, each time.
    std::vector<std::vector<std::uint32_t>> engine_roots;
    bool done = false;
};

ScriptedRun run_scripted(const std::string& script,
                         std::function<bool(const std::vector<LogLine>&)> done) {
    ScriptedRun run;
    const std::wstring script_file = temporary_file(L"eng");
    const std::wstring log_file = temporary_file(L"log");
    {
        std::FILE* file = _wfopen(script_file.c_str(), L"wb");
        std::fwrite(script.data(), 1, script.size(), file);
        std::fclose(file);
    }
    shell_calls().clear();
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
        page.engine_started = [&](std::vector<std::uint32_t> pids) {
            run.engine_roots.push_back(std::move(pids));
        };
        // Hidden: nothing here looks at the window, and Wine takes seconds to
        // take a shown one down.
        shell::WindowConfig window = config.windows.front();
        window.visible = false;
        EXPECT_EQ(host->open_window(config, window, std::move(page)), std::nullopt);
        // A thread timer of the UI thread watches the log.
        static std::function<void()> check;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        check = [&] {
            const bool finished = done(engine_log(log_file));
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
        KillTimer(nullptr, timer);
        check = nullptr;
    }
    run.log = engine_log(log_file);
    DeleteFileW(script_file.c_str());
    DeleteFileW(log_file.c_str());
    return run;
}

bool has_line(const std::vector<LogLine>& log, const std::string& what) {
    return std::any_of(log.begin(), log.end(),
                       [&](const LogLine& line) { return line.what == what; });
}

// Downloads, new windows and failed loads in one run: each start of a
// window costs seconds under Wine.
TEST(Win32HostEvents, DownloadsAreCancelledNewWindowsGoToTheBrowserAndFailedLoadsShowTheErrorPage) {
    struct NewWindow {
        const char* address;
        bool by_person;
        bool to_browser;
    };
    const NewWindow new_windows[] = {
        {"https://elsewhere.example/help?topic=1#top", true, true},
        {"http://localhost:3000/other", true, true},
        {"https://elsewhere.example/unasked", false, false},  // the page's own window.open
        {"file:///C:/Windows/win.ini", true, false},
        {"javascript:alert(1)", true, false},
        {"mailto:someone@example.org", true, false},
        {"ms-settings:privacy", true, false},
        {"about:blank", true, false},
        {"https://a.example/\" --new-window \"https://b.example/", true, false},
    };
    std::string script =
        "download https://interview.kestrova.example/report.pdf\n"
        "download blob:https://interview.kestrova.example/0b3e\n";
    for (const NewWindow& window : new_windows) {
        script += std::string(window.by_person ? "new-window " : "script-new-window ") +
                  window.address + "\n";
    }
    // The page on screen stays for a cancelled load and a download; the
    // engine's own error page gives way to the program's.
    script +=
        "load-failed cancelled 0 0 https://interview.kestrova.example/next\n"
        "load-failed aborted 0 0 https://interview.kestrova.example/file.zip\n"
        "load-failed other 404 0 https://interview.kestrova.example/missing\n"
        "load-failed no-connection 0 1 https://interview.kestrova.example/?retry=<1>\n";
    const std::size_t windows = std::size(new_windows);
    const ScriptedRun run = run_scripted(script, [&](const auto& log) {
        return lines_starting(log, "new-window-handled").size() == windows &&
               !lines_starting(log, "error-page").empty();
    });
    ASSERT_TRUE(run.done);

    EXPECT_EQ(lines_starting(run.log, "download-"),
              (std::vector<std::string>{
                  "download-cancelled https://interview.kestrova.example/report.pdf",
                  "download-cancelled blob:https://interview.kestrova.example/0b3e"}));

    std::vector<std::wstring> wanted_browser;
    for (const NewWindow& window : new_windows) {
        EXPECT_TRUE(has_line(run.log, std::string("new-window-handled ") + window.address))
            << "the engine opened a window of its own for " << window.address;
        if (window.to_browser) {
            wanted_browser.push_back(
                std::wstring(window.address, window.address + std::strlen(window.address)));
        }
    }
    std::vector<std::wstring> browser;
    for (const ShellCall& call : shell_calls()) {
        browser.push_back(call.file);
        EXPECT_EQ(call.verb, L"open");
        EXPECT_FALSE(call.has_parameters);
        EXPECT_EQ(call.show, SW_SHOWNORMAL);
        EXPECT_NE(call.window, nullptr) << "no owner for the shell's own dialogs";
    }
    EXPECT_EQ(browser, wanted_browser);

    EXPECT_EQ(lines_starting(run.log, "error-page "),
              std::vector<std::string>{
                  "error-page " +
                  one_line(shell::load_error_page("https://interview.kestrova.example/?retry=<1>",
                                                  LoadFailure::no_connection, START_URL))});
    EXPECT_EQ(run.page_lost, 0);
}

// The first reload comes at once; one asked for within 5 s of it waits for
// the rest, and a failure while it waits asks for nothing more.
TEST(Win32HostEvents, AFailedPageProcessReloadsThePageAtMostOncePer5Seconds) {
    const ScriptedRun run = run_scripted(
        "page-process-failed\n"
        "wait 300\n"
        "page-process-failed\n"
        "page-process-failed\n"
        "load-failed no-connection 0 1 https://interview.kestrova.example/\n",
        [](const auto& log) { return lines_starting(log, "reload").size() >= 2; });
    ASSERT_TRUE(run.done) << "fewer than two reloads";
    std::vector<std::uint64_t> reloads;
    for (const LogLine& line : run.log) {
        if (line.what == "reload") {
            reloads.push_back(line.at_ms);
        }
    }
    ASSERT_EQ(reloads.size(), 2u);
    const auto first_failure =
        std::find_if(run.log.begin(), run.log.end(),
                     [](const LogLine& line) { return line.what == "step page-process-failed"; });
    ASSERT_NE(first_failure, run.log.end());
    // GetTickCount64 steps by up to 16 ms.
    EXPECT_LT(reloads[0] - first_failure->at_ms, 1000u) << "the first reload waited";
    EXPECT_GE(reloads[1] - first_failure->at_ms,
              static_cast<std::uint64_t>(shell::MIN_RELOAD_INTERVAL.count()) - 32)
        << "the second reload came too early";
    EXPECT_EQ(run.page_lost, 2) << "the page is lost once per reload";
    EXPECT_EQ(run.ready, 1);
    EXPECT_TRUE(lines_starting(run.log, "error-page").empty())
        << "the lost document's own error page replaced the reload";
    EXPECT_EQ(lines_starting(run.log, "created").size(), 1u);
}

// Each web view the host creates, the first and one created again after
// its browser process failed, gets the settings that keep the page in place,
// and the watch learns each one's browser process.
TEST(Win32HostEvents, AFailedBrowserProcessCreatesTheWebViewAgainWithTheSameSettings) {
    const ScriptedRun run = run_scripted(
        "browser-process 4242\nbrowser-process-failed\nnext-engine\nbrowser-process 4343\n",
        [](const auto& log) { return has_line(log, "step browser-process 4343"); });
    ASSERT_TRUE(run.done) << "no second web view";
    std::vector<std::string> life;
    for (const LogLine& line : run.log) {
        if (line.what.rfind("setting ", 0) != 0 && line.what.rfind("bounds ", 0) != 0) {
            life.push_back(line.what);
        }
    }
    EXPECT_EQ(life,
              (std::vector<std::string>{"created", "started", "step browser-process 4242",
                                        "step browser-process-failed", "destroyed", "created",
                                        "started", "step browser-process 4343", "destroyed"}));
    EXPECT_EQ(run.engine_roots, (std::vector<std::vector<std::uint32_t>>{{4242}, {4343}}));
    EXPECT_EQ(run.page_lost, 1);
    EXPECT_EQ(run.ready, 1) << "the setup hook ran again";

    struct Setting {
        const char* name;
        bool wanted;
    };
    const Setting settings[] = {
        {"javascript", true},
        {"autofill", true},
        {"developer_tools", false},
        {"zoom_control", false},
        {"external_drop", false},
        {"private_mode", false},
        {"ignore_tls_errors", false},
        {"browser_accelerator_keys", false},  // reload, print, save, back and forward keys
        {"default_context_menus", false},     // Refresh, Save as, Save image as
        {"swipe_navigation", false},
        {"pinch_zoom", false},
        {"status_bar", false},
        {"history_navigation", false},  // the mouse's back and forward buttons
    };
    for (const Setting& setting : settings) {
        const std::string wanted =
            std::string("setting ") + setting.name + (setting.wanted ? " true" : " false");
        EXPECT_EQ(lines_starting(run.log, wanted).size(), 2u) << wanted;
    }
    EXPECT_EQ(lines_starting(run.log,
                             "setting user_agent Mozilla/5.0 (Windows NT 10.0; Win64; "
                             "x64) AppleWebKit/537.36 Mirovane/1.0")
                  .size(),
              2u);
}

// The permission table, with the person's answer given by the test
// setting: camera, microphone and screen for the own origin's top frame, as
// answered; everything else denied.
TEST(Win32HostEvents, PermissionsGoToTheOwnTopFrameOnlyAsThePersonAnswered) {
    struct Request {
        const char* step;
        bool as_answered;  // false: denied whatever the answer
    };
    const Request requests[] = {
        {"camera top https://interview.kestrova.example/", true},
        {"microphone top https://interview.kestrova.example/room/7?x=1", true},
        {"display-capture top https://interview.kestrova.example/", true},
        {"camera frame https://interview.kestrova.example/", false},
        {"microphone frame https://elsewhere.example/", false},
        {"camera top https://elsewhere.example/", false},
        {"camera top http://interview.kestrova.example/", false},
        {"microphone top https://interview.kestrova.example:8443/", false},
        {"display-capture top https://interview.kestrova.example.elsewhere.example/", false},
        {"camera top about:blank", false},
        {"geolocation top https://interview.kestrova.example/", false},
        {"notifications top https://interview.kestrova.example/", false},
        {"clipboard-read top https://interview.kestrova.example/", false},
        {"midi top https://interview.kestrova.example/", false},
    };
    for (const char* answer : {"allow", "deny"}) {
        _putenv_s("VANTREL_TEST_PERMISSION_ANSWER", answer);
        std::string script;
        for (const Request& request : requests) {
            script += std::string("permission ") + request.step + "\n";
        }
        const ScriptedRun run = run_scripted(script, [&](const auto& log) {
            return lines_starting(log, "permission-answer").size() == std::size(requests);
        });
        _putenv_s("VANTREL_TEST_PERMISSION_ANSWER", "");
        ASSERT_TRUE(run.done) << "not every request was answered (" << answer << ")";
        std::vector<std::string> wanted;
        for (const Request& request : requests) {
            const bool allowed = request.as_answered && std::string(answer) == "allow";
            wanted.push_back(std::string("permission-answer ") + request.step +
                             (allowed ? " allow" : " deny"));
        }
        std::vector<std::string> answers = lines_starting(run.log, "permission-answer");
        // Requests that waited for the person are answered after the rest.
        std::sort(answers.begin(), answers.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(answers, wanted) << answer;
    }
}

// Start-up failures a person can meet, each in a child copy of this program:
// a message box (#32770) says what happened, and once the person has closed
// it the program ends with the failure's own status.
constexpr const wchar_t* START_FAILURE_CHILD_VARIABLE = L"VANTREL_TEST_START_FAILURE_CHILD";

// The visible message boxes of a process.
std::vector<HWND> message_boxes_of(DWORD pid) {
    std::vector<HWND> boxes;
    for (HWND window : top_level_windows(pid)) {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (std::wstring(name) == L"#32770") {
            boxes.push_back(window);
        }
    }
    return boxes;
}

// Non-ASCII as "?", as text_of() reads it.
std::string text_of_ascii(const std::string& text) {
    std::string ascii;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            ascii += text[at];
        } else if ((byte & 0xC0) != 0x80) {
            ascii += '?';
        }
    }
    return ascii;
}

std::string text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        std::max(0, GetWindowTextW(window, text.data(), static_cast<int>(text.size())))));
    std::string utf8;
    for (wchar_t c : text) {
        utf8 += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return utf8;
}

TEST(Win32HostEvents, StartFailuresShowAMessageBoxThenEndWithTheirStatus) {
    if (GetEnvironmentVariableW(START_FAILURE_CHILD_VARIABLE, nullptr, 0) > 0) {
        shell::install_fatal_handlers();
        const char* script = std::getenv("VANTREL_TEST_CHILD_SCRIPT");
        std::string steps = script == nullptr ? "" : script;
        std::replace(steps.begin(), steps.end(), ';', '\n');
        run_scripted(steps, [](const auto&) { return false; });
        return;  // not reached
    }
    struct Case {
        const char* what;
        const wchar_t* start_failure;  // the stand-in's start failure, if any
        const wchar_t* script;
        shell::StartFailure failure;
        const char* detail;
    };
    const Case cases[] = {
        {"no runtime", L"runtime-missing", L"", shell::StartFailure::engine_missing,
         "the stand-in plays a machine without the engine's runtime"},
        {"an engine that does not start", L"start-failed", L"", shell::StartFailure::engine_failed,
         "the stand-in plays an engine that does not start"},
        {"a web view that fails after the window is shown", L"",
         L"engine-failed no controller;started", shell::StartFailure::engine_failed,
         "the web view could not be created: no controller"},
        {"the page's process ended before ready", L"", L"page-process-failed;started",
         shell::StartFailure::page_process_ended,
         "the page's web process ended or stopped answering before the page was ready"},
        {"the browser process ended before ready", L"", L"browser-process-failed;started",
         shell::StartFailure::engine_failed,
         "the web view's browser process ended before the page was ready"},
    };
    // All at once: each start of a child costs seconds under Wine.
    std::vector<std::unique_ptr<Program>> children;
    for (const Case& c : cases) {
        children.push_back(std::make_unique<Program>(
            beside_this_test(L"win32_window_tests.exe"),
            L"--gtest_filter=Win32HostEvents.StartFailuresShowAMessageBoxThenEndWithTheirStatus",
            std::vector<std::pair<std::wstring, std::wstring>>{
                {START_FAILURE_CHILD_VARIABLE, L"1"},
                {L"VANTREL_STAND_IN_START_FAILURE", c.start_failure},
                {L"VANTREL_TEST_CHILD_SCRIPT", c.script}}));
    }
    const std::filesystem::path log = shell::log_file_path(config::build_app_config().identity);
    std::vector<HWND> boxes;
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        Program& child = *children[index];
        ASSERT_TRUE(child.started()) << c.what;
        std::vector<HWND> found;
        ASSERT_TRUE(eventually([&] {
            found = message_boxes_of(child.pid());
            return !found.empty() || child.wait_for_exit(0).has_value();
        }));
        ASSERT_EQ(found.size(), 1u) << c.what << ": no message box; output:\n" << child.output();
        const HWND box = found.front();
        const shell::StartFailureMessage wanted =
            shell::start_failure_message(c.failure, c.detail, log);
        EXPECT_EQ(text_of(box), wanted.title) << c.what;
        // The message box's text is its static control 0xFFFF.
        EXPECT_EQ(text_of(GetDlgItem(box, 0xFFFF)), text_of_ascii(wanted.text)) << c.what;
        boxes.push_back(box);
    }
    // Still there with the boxes open; closed all at once, since Wine takes
    // a while to take each shown window down.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(children[index]->wait_for_exit(0), std::nullopt)
            << cases[index].what << ": ended with the box open";
        PostMessageW(boxes[index], WM_COMMAND, IDOK, 0);
    }
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        Program& child = *children[index];
        EXPECT_EQ(child.wait_for_exit(30'000),
                  std::optional<DWORD>(shell::start_failure_exit_status(c.failure)))
            << c.what << "; output:\n"
            << child.output();
        EXPECT_NE(child.output().find(c.detail), std::string::npos) << c.what;
    }
}

TEST(EngineRules, AFailedLoadShowsTheErrorPageOnlyWhereNothingElseExplainsTheWindow) {
    struct Case {
        NavigationError error;
        int http_status;
        bool engine_error_page;
        std::optional<LoadFailure> shown;
    };
    const Case cases[] = {
        // The document on screen stays.
        {NavigationError::cancelled, 0, false, std::nullopt},
        {NavigationError::aborted, 0, false, std::nullopt},  // a download, a new window
        {NavigationError::cancelled, 204, false, std::nullopt},
        // The server's own page is on screen.
        {NavigationError::other, 404, false, std::nullopt},
        {NavigationError::other, 503, false, std::nullopt},
        // Nothing to show but a white window, or the engine's own page.
        {NavigationError::no_connection, 0, false, LoadFailure::no_connection},
        {NavigationError::no_connection, 0, true, LoadFailure::no_connection},
        {NavigationError::aborted, 0, true, LoadFailure::no_connection},
        {NavigationError::certificate, 0, false, LoadFailure::certificate},
        {NavigationError::certificate, 0, true, LoadFailure::certificate},
        {NavigationError::invalid_response, 0, false, LoadFailure::server_error},
        {NavigationError::other, 500, true, LoadFailure::server_error},
        {NavigationError::other, 0, true, LoadFailure::other},
        {NavigationError::cancelled, 0, true, LoadFailure::other},
        {NavigationError::other, 0, false, LoadFailure::other},
    };
    for (const Case& c : cases) {
        FailedLoad load;
        load.address = START_URL;
        load.error = c.error;
        load.http_status = c.http_status;
        load.engine_error_page = c.engine_error_page;
        EXPECT_EQ(shell::platform::load_failure_for(load), c.shown)
            << static_cast<int>(c.error) << " " << c.http_status << " " << c.engine_error_page;
    }
}

TEST(EngineRules, OnlyPlainWebAddressesGoToThePersonsBrowser) {
    struct Case {
        const char* address;
        bool to_browser;
    };
    const Case cases[] = {
        {"https://elsewhere.example/", true},
        {"http://elsewhere.example:8080/a/b?c=d&e=%22f%22#g", true},
        {"HTTPS://Elsewhere.Example/", true},
        {"https://elsewhere.example/a b", false},
        {"https://elsewhere.example/\"x", false},
        {"https://elsewhere.example/^x", false},
        {"https://elsewhere.example/\tx", false},
        {"https://elsewhere.example/\xC3\xA9", false},  // engines escape it
        {"https://elsewhere.example/|calc", false},
        {"file:///C:/x", false},
        {"ftp://elsewhere.example/", false},
        {"javascript:void(0)", false},
        {"data:text/html,x", false},
        {"shell:startup", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::platform::may_open_in_browser(c.address), c.to_browser) << c.address;
    }
}

}  // namespace
}  // namespace vantrel::testing
