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
#include "shell/access/access_decision.hpp"
#include "shell/app/app_handle.hpp"
#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/app/start_failure.hpp"
#include "shell/host/host.hpp"
#include "shell/host/load_error_page.hpp"
#include "shell/host/reload_limiter.hpp"
#include "shell/platform/windows/engine_options.hpp"
#include "shell/platform/windows/win32_host.hpp"
#include "watch/diagnostics.hpp"
#include "watch/json.hpp"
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
    ULONG mask = 0;
};

std::vector<ShellCall>& shell_calls() {
    static std::vector<ShellCall> calls;
    return calls;
}

// The stand-in engine's log of the run: the recording browser writes its
// calls there too, so that the log says what came first.
std::wstring& engine_log_path() {
    static std::wstring path;
    return path;
}

BOOL WINAPI record_shell_execute(SHELLEXECUTEINFOW* info) {
    shell_calls().push_back({info->lpVerb != nullptr ? info->lpVerb : L"",
                             info->lpFile != nullptr ? info->lpFile : L"",
                             info->lpParameters != nullptr, info->hwnd, info->nShow, info->fMask});
    if (std::FILE* log = _wfopen(engine_log_path().c_str(), L"ab")) {
        std::string line = std::to_string(GetTickCount64()) + " browser ";
        for (const wchar_t* c = info->lpFile; c != nullptr && *c != L'\0'; ++c) {
            line += *c < 0x80 ? static_cast<char>(*c) : '?';
        }
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), log);
        std::fclose(log);
    }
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
// thread every 50 ms) or `limit` has passed.
struct ScriptedRun {
    std::vector<LogLine> log;
    int ready = 0;
    int page_lost = 0;
    bool done = false;
};

// What a test adds to a scripted run: its own side of the page (set up
// with the host before the window opens) and work at each check.
struct RunHooks {
    std::function<void(shell::Host&, shell::PageSetup&)> page;
    std::function<void(const std::vector<LogLine>&)> check;
};

ScriptedRun run_scripted(const std::string& script,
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
               lines_starting(log, "browser ").size() == 2 &&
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
        EXPECT_NE(call.window, nullptr) << "no owner for the shell's own windows";
        EXPECT_EQ(call.mask & SEE_MASK_FLAG_NO_UI, static_cast<ULONG>(SEE_MASK_FLAG_NO_UI))
            << "the shell may show an error box";
    }
    EXPECT_EQ(browser, wanted_browser);
    // The browser is called after the engine's handler has returned.
    for (const NewWindow& window : new_windows) {
        if (!window.to_browser) {
            continue;
        }
        const auto at = [&](const std::string& what) {
            return std::find_if(run.log.begin(), run.log.end(),
                                [&](const LogLine& line) { return line.what == what; });
        };
        const auto handled = at(std::string("new-window-handled ") + window.address);
        const auto called = at(std::string("browser ") + window.address);
        ASSERT_NE(called, run.log.end()) << window.address;
        EXPECT_LT(handled, called)
            << "the browser was called inside the engine's handler: " << window.address;
    }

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

std::vector<std::uint64_t> times_of(const std::vector<LogLine>& log, const std::string& what) {
    std::vector<std::uint64_t> times;
    for (const LogLine& line : log) {
        if (line.what == what) {
            times.push_back(line.at_ms);
        }
    }
    return times;
}

// A page that stops answering for a moment is left alone: one report, then
// none for longer than twice the engine's interval, and no reload comes.
TEST(Win32HostEvents, APageThatAnswersAgainIsNotReloaded) {
    const ScriptedRun run = run_scripted("page-unresponsive\n", [](const auto&) { return false; });
    EXPECT_EQ(times_of(run.log, "step page-unresponsive").size(), 1u);
    EXPECT_TRUE(times_of(run.log, "reload").empty()) << "reloaded a page that answered again";
    EXPECT_TRUE(times_of(run.log, "end-page-process").empty());
    EXPECT_EQ(run.page_lost, 0);
}

// One that goes on not answering (a report every 2 s for 14 s) is given up
// on 10 s after the first report: its process is ended and the lost-page
// path reloads it, once.
TEST(Win32HostEvents, APageThatDoesNotAnswerFor10SecondsIsReloadedOnce) {
    std::string script = "page-unresponsive\n";
    for (int report = 1; report <= 7; ++report) {
        script += "wait 2000\npage-unresponsive\n";
    }
    script += "wait 2500\ndownload https://end.example/\n";
    const ScriptedRun run = run_scripted(
        script,
        [](const auto& log) {
            return !lines_starting(log, "download-cancelled https://end.example/").empty();
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(run.done) << "the script did not end";
    const auto reports = times_of(run.log, "step page-unresponsive");
    ASSERT_EQ(reports.size(), 8u);
    const auto reloads = times_of(run.log, "reload");
    ASSERT_EQ(reloads.size(), 1u) << "not one reload";
    EXPECT_EQ(times_of(run.log, "end-page-process").size(), 1u);
    // GetTickCount64 steps by up to 16 ms.
    EXPECT_GE(reloads[0] + 32, reports[0] + 10000) << "given up on before 10 s";
    EXPECT_LT(reloads[0], reports[0] + 13000) << "given up on late";
    EXPECT_EQ(run.page_lost, 1) << "not the lost-page path";
    EXPECT_EQ(run.ready, 1);
}

// The bridge's side of the window, over the host.
class HostBridgeWindow final : public shell::BridgeWindow {
  public:
    explicit HostBridgeWindow(shell::Host& host) : host_(host) {}
    std::string main_frame_url() const override { return host_.main_frame_url(); }
    void run_bridge_script(const std::string& script) override { host_.run_bridge_script(script); }
    shell::CommandReply window_operation(shell::PageOperation, const Json&) override {
        return shell::CommandReply::error("no window operations here");
    }
    bool post_to_ui(std::function<void()> work) override { return host_.post(std::move(work)); }

  private:
    shell::Host& host_;
};

// The page given up on is a lost page: an event sent after the reload is
// held for the reloaded document and reaches it once it listens; the lost
// document gets nothing more.
TEST(Win32HostEvents, EventsForAPageGivenUpOnAreHeldForTheReloadedDocument) {
    const std::string lost_token = "0123456789abcdef0123456789abcdef";
    const std::string new_token = "fedcba9876543210fedcba9876543210";
    const std::string listen = std::string(START_URL) + " %s1 " +
                               R"({"id":1,"kind":"listen","event":"suspicious-process"})";
    const auto message = [&](const std::string& token) {
        std::string line = listen;
        line.replace(line.find("%s"), 2, token);
        return "message " + line + "\n";
    };
    std::string script = message(lost_token) + "page-unresponsive\n";
    for (int report = 1; report <= 7; ++report) {
        script += "wait 2000\npage-unresponsive\n";
    }
    script += "wait 2000\n" + message(new_token) + "wait 1000\ndownload https://end.example/\n";

    const std::wstring scripts = temporary_file(L"scr");
    ScopedVariable script_log(L"VANTREL_STAND_IN_SCRIPT_LOG", scripts);
    const shell::AppConfig config = config::build_app_config();
    std::unique_ptr<HostBridgeWindow> bridge_window;
    std::unique_ptr<shell::PageBridge> bridge;
    bool sent = false;
    RunHooks hooks;
    hooks.page = [&](shell::Host& host, shell::PageSetup& page) {
        bridge_window = std::make_unique<HostBridgeWindow>(host);
        shell::BridgeSettings settings;
        settings.window_label = config.windows.front().label;
        settings.identity = config.identity;
        settings.own_origin = config.frontend.origin;
        settings.may = [table = config.access](std::string_view label, std::string_view url,
                                               shell::PageOperation operation) {
            return shell::is_granted(table, label, url, operation);
        };
        bridge = std::make_unique<shell::PageBridge>(
            std::move(settings),
            [](const shell::CommandCall&) -> std::optional<shell::CommandReply> {
                return std::nullopt;
            },
            shell::AppHandle(std::make_shared<const shell::StateRegistry>(),
                             std::make_shared<const shell::EventSink>()),
            *bridge_window);
        page.receive = [&](const shell::PageMessage& received) {
            bridge->on_page_message(received);
        };
        page.page_lost = [&, counted = page.page_lost] {
            counted();
            bridge->hold_events_for_reload();
        };
    };
    hooks.check = [&](const std::vector<LogLine>& log) {
        if (!sent && !lines_starting(log, "reload").empty()) {
            sent = true;
            bridge->deliver_event("suspicious-process", R"({"pid":7})");
        }
    };
    const ScriptedRun run = run_scripted(
        script,
        [](const auto& log) {
            return !lines_starting(log, "download-cancelled https://end.example/").empty();
        },
        std::chrono::seconds(30), hooks);
    bridge.reset();
    ASSERT_TRUE(run.done) << "the script did not end";
    EXPECT_TRUE(sent);
    EXPECT_EQ(times_of(run.log, "reload").size(), 1u);
    EXPECT_EQ(run.page_lost, 1);
    const auto delivered_to = [&](const std::string& token) {
        const std::string start =
            "window.__vantrelBridge&&window.__vantrelBridge.event(\"" + token + "\",";
        int count = 0;
        for (const std::string& line : file_lines(scripts)) {
            const std::string script_text = line.substr(line.find(' ') + 1);
            count += script_text.rfind(start, 0) == 0 &&
                             script_text.find("suspicious-process") != std::string::npos &&
                             script_text.find("7") != std::string::npos
                         ? 1
                         : 0;
        }
        return count;
    };
    EXPECT_EQ(delivered_to(new_token), 1) << "the reloaded document did not get the held event";
    EXPECT_EQ(delivered_to(lost_token), 0) << "the lost document got the event";
    DeleteFileW(scripts.c_str());
}

// Each web view the host creates, the first and one created again after
// its browser process failed, gets the settings that keep the page in place.
TEST(Win32HostEvents, AFailedBrowserProcessCreatesTheWebViewAgainWithTheSameSettings) {
    const ScriptedRun run =
        run_scripted("browser-process-failed\nnext-engine\n",
                     [](const auto& log) { return lines_starting(log, "started").size() >= 2; });
    ASSERT_TRUE(run.done) << "no second web view";
    std::vector<std::string> life;
    for (const LogLine& line : run.log) {
        if (line.what.rfind("setting ", 0) != 0 && line.what.rfind("bounds ", 0) != 0) {
            life.push_back(line.what);
        }
    }
    EXPECT_EQ(life, (std::vector<std::string>{"created", "started", "step browser-process-failed",
                                              "destroyed", "created", "started", "destroyed"}));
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
        if (const char* log = std::getenv("VANTREL_TEST_CHILD_LOG")) {
            set_log_file(log);
        }
        const char* script = std::getenv("VANTREL_TEST_CHILD_SCRIPT");
        std::string steps = script == nullptr ? "" : script;
        std::replace(steps.begin(), steps.end(), ';', '\n');
        run_scripted(
            steps, [](const auto&) { return false; }, std::chrono::seconds(90));
        return;  // not reached
    }
    struct Case {
        const char* what;
        const wchar_t* start_failure;  // the stand-in's start failure, if any
        const wchar_t* script;
        shell::StartFailure failure;
        const char* detail;
        // When the box may come, in seconds after the child's start.
        int earliest = 0;
        int latest = 30;
    };
    std::wstring not_answering = L"page-unresponsive";
    for (int report = 1; report <= 7; ++report) {
        not_answering += L";wait 2000;page-unresponsive";
    }
    not_answering += L";started";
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
        {"the runtime went during the start", L"", L"runtime-gone no runtime;started",
         shell::StartFailure::engine_missing, "the web view could not be created: no runtime"},
        // Not answering before ready: given up on after 10 s, not before.
        {"the page's process did not answer before ready", L"", not_answering.c_str(),
         shell::StartFailure::page_process_ended,
         "the page's web process did not answer for 10 s before the page was ready", 10, 25},
        // Neither started nor failed: given up on after 30 s.
        {"the web view neither started nor failed", L"", L"wait 45000;started",
         shell::StartFailure::engine_failed, "the web view neither started nor failed within 30 s",
         30, 35},
    };
    // All at once: each start of a child costs seconds under Wine.
    std::vector<std::unique_ptr<Program>> children;
    std::vector<std::wstring> logs;
    const auto started = std::chrono::steady_clock::now();
    for (const Case& c : cases) {
        logs.push_back(temporary_file(L"flg"));
        children.push_back(std::make_unique<Program>(
            beside_this_test(L"win32_window_tests.exe"),
            L"--gtest_filter=Win32HostEvents.StartFailuresShowAMessageBoxThenEndWithTheirStatus",
            std::vector<std::pair<std::wstring, std::wstring>>{
                {START_FAILURE_CHILD_VARIABLE, L"1"},
                {L"VANTREL_STAND_IN_START_FAILURE", c.start_failure},
                {L"VANTREL_TEST_CHILD_SCRIPT", c.script},
                {L"VANTREL_TEST_CHILD_LOG", logs.back()}}));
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
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
        EXPECT_GE(seconds, c.earliest) << c.what << ": the box came early";
        EXPECT_LE(seconds, c.latest) << c.what << ": the box came late";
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
        // The log file has it too.
        const std::string line = "start-up failed (exit status " +
                                 std::to_string(shell::start_failure_exit_status(c.failure)) +
                                 "): " + c.detail;
        EXPECT_NE(file_text(logs[index]).find(line), std::string::npos)
            << c.what << ": not in the log file";
        DeleteFileW(logs[index].c_str());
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
