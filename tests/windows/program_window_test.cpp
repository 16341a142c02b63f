// vantrel.exe as a user meets it, probed from another process: the real
// start-up, the real Win32 host and the real watch, with the stand-in web
// engine playing a page that listens and calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "readings/windows_child.hpp"
#include "shell/access/page_operation.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "watch/json.hpp"
#include "windows/win32_probe.hpp"

namespace vantrel::testing {
namespace {

constexpr const char* OWN_PAGE = "https://interview.kestrova.example/";
constexpr const char* TOKEN = "0123456789abcdef0123456789abcdef";

std::string answer_line(const std::string& answer) {
    return shell::answer_script(TOKEN, answer);
}

// One start of the program, shared by the cases below: every start of Wine
// and of the program costs seconds.
class ProgramWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        messages_ = temporary_file(L"msg");
        scripts_ = temporary_file(L"scr");
        engine_script_ = temporary_file(L"eng");
        engine_log_ = temporary_file(L"log");
        // The page's messages, then its requests for the camera, the
        // microphone and the location, and later for the screen.
        std::FILE* steps = _wfopen(engine_script_.c_str(), L"wb");
        std::fprintf(steps,
                     "messages\n"
                     "permission camera top %s\n"
                     "permission microphone top %s\n"
                     "permission geolocation top %s\n"
                     "wait 300\n"
                     "permission display-capture top %s\n",
                     OWN_PAGE, OWN_PAGE, OWN_PAGE, OWN_PAGE);
        std::fclose(steps);
        // The page listens, calls a command, and a foreign page calls one.
        const std::string page = std::string(OWN_PAGE) + " " + TOKEN;
        std::FILE* file = _wfopen(messages_.c_str(), L"wb");
        // The post function's wire: token, the id it read, one space, body.
        std::fprintf(file, "%s1 {\"id\":1,\"kind\":\"listen\",\"event\":\"suspicious-process\"}\n",
                     page.c_str());
        std::fprintf(
            file, "%s2 {\"id\":2,\"kind\":\"invoke\",\"cmd\":\"get_monitor_count\",\"args\":{}}\n",
            page.c_str());
        std::fprintf(file,
                     "https://elsewhere.example/ %s3 {\"id\":3,\"kind\":\"invoke\",\"cmd\":"
                     "\"start_monitoring\",\"args\":{}}\n",
                     TOKEN);
        // A body the shell cannot decode still has its id beside it.
        std::fprintf(file, "%s4 {\"id\":4,\"kind\":\"invoke\",\"cmd\":\n", page.c_str());
        std::fclose(file);
        program_ =
            std::make_unique<Program>(beside_this_test(L"vantrel.exe"), L"",
                                      std::vector<std::pair<std::wstring, std::wstring>>{
                                          {L"VANTREL_STAND_IN_PAGE_MESSAGES", messages_},
                                          {L"VANTREL_STAND_IN_SCRIPT_LOG", scripts_},
                                          {L"VANTREL_STAND_IN_ENGINE_SCRIPT", engine_script_},
                                          {L"VANTREL_STAND_IN_ENGINE_LOG", engine_log_},
                                          {L"VANTREL_TEST_PERMISSION_ANSWER", L"allow"}});
        eventually([] { return !top_level_windows(program_->pid()).empty(); });
        const auto windows = top_level_windows(program_->pid());
        window_ = windows.empty() ? nullptr : windows.front();
    }

    static void TearDownTestSuite() {
        program_.reset();
        DeleteFileW(messages_.c_str());
        DeleteFileW(scripts_.c_str());
        DeleteFileW(engine_script_.c_str());
        DeleteFileW(engine_log_.c_str());
    }

    // What the engine was told, without the time of each line.
    static std::vector<std::string> engine_log() {
        std::vector<std::string> lines;
        for (const std::string& line : file_lines(engine_log_)) {
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }

    void SetUp() override {
        ASSERT_TRUE(program_->started());
        ASSERT_NE(window_, nullptr) << "no window; output:\n" << program_->output();
    }

    // The scripts run in the document, each with the thread that ran it.
    static std::vector<std::pair<DWORD, std::string>> scripts() {
        std::vector<std::pair<DWORD, std::string>> result;
        for (const std::string& line : file_lines(scripts_)) {
            const std::size_t space = line.find(' ');
            if (space != std::string::npos) {
                result.emplace_back(std::stoul(line.substr(0, space)), line.substr(space + 1));
            }
        }
        return result;
    }

    static DWORD window_thread() { return GetWindowThreadProcessId(window_, nullptr); }

    static inline std::wstring messages_;
    static inline std::wstring scripts_;
    static inline std::wstring engine_script_;
    static inline std::wstring engine_log_;
    static inline std::unique_ptr<Program> program_;
    static inline HWND window_ = nullptr;
};

TEST_F(ProgramWindow, OneVisibleWindowTitledKestrovaWithA1280By800ClientAt96Dpi) {
    EXPECT_EQ(top_level_windows(program_->pid()).size(), 1u);
    EXPECT_EQ(window_title(window_), L"Kestrova");
    RECT client{};
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right - client.left, 1280);
    EXPECT_EQ(client.bottom - client.top, 800);
    EXPECT_EQ(GetDpiForWindow(window_), 96u);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor));
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(window_, &outer));
    RECT inside{};
    EXPECT_TRUE(IntersectRect(&inside, &outer, &monitor.rcWork) && EqualRect(&inside, &outer))
        << "the window reaches out of the work area";
}

TEST_F(ProgramWindow, TheStandInSaysInTheWindowThatItHasNoWebEngine) {
    // The engine comes after the window.
    HWND label = nullptr;
    eventually(
        [&] {
            EnumChildWindows(
                window_,
                [](HWND child, LPARAM found) -> BOOL {
                    if (window_title(child) == L"This build has no web engine") {
                        *reinterpret_cast<HWND*>(found) = child;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&label));
            return label != nullptr;
        },
        std::chrono::seconds(10));
    ASSERT_NE(label, nullptr) << "no text in the window";
    EXPECT_TRUE(IsWindowVisible(label));
    RECT client{};
    RECT text{};
    GetClientRect(window_, &client);
    GetWindowRect(label, &text);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&text), 2);
    RECT inside{};
    EXPECT_TRUE(IntersectRect(&inside, &text, &client) && EqualRect(&inside, &text))
        << "the text lies outside the client area";
}

// The window took the focus before the web view existed: the web view
// gets it as soon as it has started.
TEST_F(ProgramWindow, TheKeyboardFocusEntersTheWebViewOnceItHasStarted) {
    ASSERT_TRUE(eventually(
        [] {
            const auto log = engine_log();
            const auto started = std::find(log.begin(), log.end(), "started");
            return std::find(started, log.end(), "focus") != log.end();
        },
        std::chrono::seconds(10)))
        << "no focus after the start";
}

// Camera and microphone of the own page are put to the person once (the
// test setting answers), and the answer stands for the screen asked for
// later; the location is denied without a question.
TEST_F(ProgramWindow, TheMediaQuestionIsPutOncePerRunAndTheLocationIsDenied) {
    std::vector<std::string> wanted = {
        std::string("permission-answer camera top ") + OWN_PAGE + " allow",
        std::string("permission-answer microphone top ") + OWN_PAGE + " allow",
        std::string("permission-answer geolocation top ") + OWN_PAGE + " deny",
        std::string("permission-answer display-capture top ") + OWN_PAGE + " allow",
    };
    ASSERT_TRUE(eventually([&] {
        std::size_t answers = 0;
        for (const std::string& line : engine_log()) {
            answers += line.rfind("permission-answer ", 0) == 0 ? 1 : 0;
        }
        return answers == wanted.size();
    })) << "not answered";
    std::vector<std::string> answers;
    for (const std::string& line : engine_log()) {
        if (line.rfind("permission-answer ", 0) == 0) {
            answers.push_back(line);
        }
    }
    std::sort(answers.begin(), answers.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(answers, wanted);
    const std::string output = program_->output();
    const std::string question =
        "camera, microphone and screen asked for by "
        "https://interview.kestrova.example: allowed (test answer)";
    const std::size_t first = output.find(question);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(question, first + 1), std::string::npos) << "asked twice:\n" << output;
}

TEST_F(ProgramWindow, StyleMakesItANormalTaskbarWindow) {
    struct Case {
        const char* what;
        int index;
        LONG_PTR bits;
        bool wanted;
    };
    const Case cases[] = {
        {"title bar", GWL_STYLE, WS_CAPTION, true},
        {"resizable frame", GWL_STYLE, WS_THICKFRAME, true},
        {"maximize box", GWL_STYLE, WS_MAXIMIZEBOX, true},
        {"minimize box", GWL_STYLE, WS_MINIMIZEBOX, true},
        {"system menu with close", GWL_STYLE, WS_SYSMENU, true},
        {"topmost", GWL_EXSTYLE, WS_EX_TOPMOST, false},
        {"tool window (no taskbar button)", GWL_EXSTYLE, WS_EX_TOOLWINDOW, false},
        {"taskbar button", GWL_EXSTYLE, WS_EX_APPWINDOW, true},
    };
    for (const Case& c : cases) {
        const LONG_PTR style = GetWindowLongPtrW(window_, c.index);
        EXPECT_EQ((style & c.bits) == c.bits, c.wanted) << c.what;
    }
    EXPECT_EQ(GetClassLongPtrW(window_, GCL_STYLE) & CS_NOCLOSE, 0) << "close button disabled";
    DWORD affinity = 1;
    ASSERT_TRUE(GetWindowDisplayAffinity(window_, &affinity));
    EXPECT_EQ(affinity, static_cast<DWORD>(WDA_NONE)) << "excluded from capture";
}

TEST_F(ProgramWindow, PageCallsAreAnsweredOnTheUiThreadAndAForeignPageIsRefused) {
    Json refused = Json::object();
    refused["id"] = 3;
    refused["ok"] = false;
    refused["value"] =
        shell::refusal_message(shell::PageOperation::invoke_command, "main", "start_monitoring");
    // One display under Xvfb: the answer of the command handler itself. The
    // refusal comes at once; the command's answer after its run on the worker.
    const std::vector<std::string> wanted = {
        answer_line(R"({"id":1,"ok":true,"value":1})"),
        answer_line(R"({"id":2,"ok":true,"value":1})"),
        answer_line(to_compact_text(refused)),
    };
    ASSERT_TRUE(eventually([] { return scripts().size() >= 4; })) << program_->output();
    const auto seen = scripts();
    // The answer's script up to its error message, whose words are the bridge's.
    std::string error_answer = answer_line(R"({"id":4,"ok":false,"value":)");
    error_answer.resize(error_answer.rfind(R"(");)"));
    const auto undecodable = std::find_if(seen.begin(), seen.end(), [&](const auto& script) {
        return script.second.rfind(error_answer, 0) == 0;
    });
    EXPECT_NE(undecodable, seen.end()) << "an undecodable call was not answered";
    for (const std::string& answer : wanted) {
        const auto found = std::find_if(
            seen.begin(), seen.end(), [&](const auto& script) { return script.second == answer; });
        ASSERT_NE(found, seen.end()) << "missing: " << answer;
        EXPECT_EQ(found->first, window_thread()) << "off the UI thread: " << answer;
    }
    EXPECT_EQ(program_->output().find("[Monitor] Baseline captured"), std::string::npos)
        << "the foreign page's start_monitoring ran";
}

// The setup hook started the watch: a heavy process that starts after its
// baseline reaches the listening document as an event, from the monitoring
// thread through the UI thread.
TEST_F(ProgramWindow, AnEventFromTheMonitoringThreadReachesTheDocument) {
    const std::string event_start =
        "window.__vantrelBridge&&window.__vantrelBridge.event(\"" + std::string(TOKEN) + "\",";
    const auto delivered = [&] {
        for (const auto& [thread, script] : scripts()) {
            if (script.rfind(event_start, 0) == 0 &&
                script.find("suspicious-process") != std::string::npos &&
                script.find("memory_hog.exe") != std::string::npos) {
                return thread == window_thread();
            }
        }
        return false;
    };
    // A hog started before the baseline scan is part of it: start new ones
    // until one is reported.
    std::unique_ptr<WindowsChild> hogs[2];
    bool seen = false;
    for (int round = 0; round < 20 && !seen; ++round) {
        hogs[round % 2] =
            std::make_unique<WindowsChild>(beside_this_test(L"Memory_Hog.exe"), L"48");
        hogs[round % 2]->wait_for_line("ready");
        seen = eventually(delivered, std::chrono::seconds(3));
    }
    EXPECT_TRUE(seen) << "no suspicious-process event on the UI thread";
}

// A second start of the program brings the first one's window back and
// ends with 0; the page kept its size while the window was minimised.
TEST_F(ProgramWindow, ASecondStartRestoresTheMinimisedWindowAndEnds) {
    ShowWindow(window_, SW_MINIMIZE);
    ASSERT_TRUE(eventually([] { return IsIconic(window_) != 0; })) << "not minimised";
    Program second(beside_this_test(L"vantrel.exe"), L"");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait_for_exit(30'000), std::optional<DWORD>(0)) << second.output();
    EXPECT_TRUE(eventually([] { return IsIconic(window_) == 0; }, std::chrono::seconds(10)))
        << "still minimised";
    EXPECT_EQ(top_level_windows(program_->pid()).size(), 1u);
    EXPECT_TRUE(top_level_windows(second.pid()).empty());
    // The restore clears the minimised state before it gives the window its
    // size back (seen under Wine), so the size is waited for as well.
    RECT client{};
    EXPECT_TRUE(eventually(
        [&client] {
            return GetClientRect(window_, &client) && client.right - client.left == 1280 &&
                   client.bottom - client.top == 800;
        },
        std::chrono::seconds(10)))
        << "the client area is " << client.right - client.left << " x "
        << client.bottom - client.top;
    std::vector<std::string> sizes;
    for (const std::string& line : engine_log()) {
        if (line.rfind("bounds ", 0) == 0) {
            sizes.push_back(line);
        }
    }
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), "bounds 0 0"), 0) << "the page went to 0 x 0";
    EXPECT_EQ(sizes.back(), "bounds 1280 800") << "another layout after the restore";
}

// Last: the program is gone afterwards.
TEST_F(ProgramWindow, WmCloseEndsTheProcessWithTheLoopsStatus) {
    ASSERT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
    EXPECT_EQ(program_->wait_for_exit(30'000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace vantrel::testing
