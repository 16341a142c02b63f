// Start-up failures a person can meet on Windows, each in a child copy of
// this program: a message box (#32770) says what happened, and once the
// person has closed it the program ends with the failure's own status.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/fatal.hpp"
#include "shell/app/log_location.hpp"
#include "shell/app/start_failure.hpp"
#include "watch/diagnostics.hpp"

#include "windows/scripted_host.hpp"

namespace vantrel::testing {
namespace {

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
        // Not answering before ready, nor when asked 10 s after the first
        // report: given up on after 12 s, not before.
        {"the page's process did not answer before ready", L"", not_answering.c_str(),
         shell::StartFailure::page_process_ended,
         "the page's web process did not answer for 12 s before the page was ready", 12, 25},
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

}  // namespace
}  // namespace vantrel::testing
