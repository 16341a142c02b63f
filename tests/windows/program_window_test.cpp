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
        program_ = std::make_unique<Program>(beside_this_test(L"vantrel.exe"), L"",
                                             std::vector<std::pair<std::wstring, std::wstring>>{
                                                 {L"VANTREL_STAND_IN_PAGE_MESSAGES", messages_},
                                                 {L"VANTREL_STAND_IN_SCRIPT_LOG", scripts_}});
        eventually([] { return !top_level_windows(program_->pid()).empty(); });
        const auto windows = top_level_windows(program_->pid());
        window_ = windows.empty() ? nullptr : windows.front();
    }

    static void TearDownTestSuite() {
        program_.reset();
        DeleteFileW(messages_.c_str());
        DeleteFileW(scripts_.c_str());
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

// Last: the program is gone afterwards.
TEST_F(ProgramWindow, WmCloseEndsTheProcessWithTheLoopsStatus) {
    ASSERT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
    EXPECT_EQ(program_->wait_for_exit(30'000), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace vantrel::testing
