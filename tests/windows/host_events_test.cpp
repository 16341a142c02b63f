// What the Win32 host does with what happens to the page: the stand-in
// engine, scripted in this process, fails its processes and loads and asks
// for downloads, new windows and permissions.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shell/host/load_error_page.hpp"
#include "shell/host/reload_limiter.hpp"
#include "shell/platform/windows/engine_options.hpp"
#include "shell/platform/windows/win32_text.hpp"
#include "watch/text/ascii_case.hpp"

#include "readings/windows_child.hpp"
#include "windows/scripted_host.hpp"

namespace vantrel::testing {
namespace {

using shell::LoadFailure;
using shell::platform::FailedLoad;
using shell::platform::NavigationError;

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
    std::vector<std::uint32_t> root_pids;
    for (const auto& told : run.engine_roots) {
        for (const ProcessKey& root : told.roots) {
            root_pids.push_back(root.pid);
        }
    }
    EXPECT_EQ(root_pids, (std::vector<std::uint32_t>{4242, 4343}));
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
// The browser process as the watch learns it: with its start time, so that
// its pid handed to another process after it has ended names no root, and
// with the folder of its executable, which holds the processes of the web
// view created next. A process of the test's own stands in for it.
TEST(Win32HostEvents, TheBrowserProcessIsToldWithItsStartTimeAndFolder) {
    WindowsChild browser(beside_this_test(L"Memory_Hog.exe"), L"1");
    ASSERT_TRUE(browser.wait_for_line("ready"));
    const std::string step = "step browser-process " + std::to_string(browser.pid());
    const ScriptedRun run =
        run_scripted(step.substr(5) + "\n", [&](const auto& log) { return has_line(log, step); });
    ASSERT_TRUE(run.done);
    ASSERT_EQ(run.engine_roots.size(), 1u);
    ASSERT_EQ(run.engine_roots[0].roots.size(), 1u);
    const ProcessKey& root = run.engine_roots[0].roots[0];
    EXPECT_EQ(root.pid, browser.pid());

    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, browser.pid());
    ASSERT_NE(process, nullptr);
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(process, &created, &exited, &kernel, &user));
    CloseHandle(process);
    EXPECT_EQ(root.start_time,
              (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    const std::wstring beside = beside_this_test(L"");
    const std::string folder =
        shell::platform::to_utf8(beside.substr(0, beside.find_last_not_of(L"\\/") + 1));
    EXPECT_TRUE(equals_ascii_folded(run.engine_roots[0].executable_folder, folder))
        << run.engine_roots[0].executable_folder << " is not " << folder;
}

// The UI thread is a single-threaded apartment while the host runs, as
// WebView2 needs, and leaves it when the host's loop ends (the program ends
// then, without destructors): a thread that entered an apartment cannot
// enter another kind before it has left.
TEST(Win32HostEvents, TheUiThreadLeavesItsApartmentWhenTheHostsLoopEnds) {
    const auto enter_another_kind = [] {
        const HRESULT entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(entered)) {
            CoUninitialize();
        }
        return entered;
    };
    std::optional<HRESULT> during;
    std::optional<HRESULT> after;
    RunHooks hooks;
    hooks.check = [&](const auto&) {
        if (!during) {
            during = enter_another_kind();
        }
    };
    hooks.loop_ended = [&] { after = enter_another_kind(); };
    const ScriptedRun run = run_scripted(
        "wait 200\ndownload https://end.example/\n",
        [](const auto& log) {
            return !lines_starting(log, "download-cancelled https://end.example/").empty();
        },
        std::chrono::seconds(15), hooks);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(during, std::optional<HRESULT>(RPC_E_CHANGED_MODE)) << "not in an apartment";
    EXPECT_EQ(after, std::optional<HRESULT>(S_OK)) << "the apartment was not left";
}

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
