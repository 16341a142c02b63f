// A page whose process does not answer, on the Win32 host: asked to answer
// 10 s after the first report, left alone if it does, given up on as a lost
// page if it does not within 2 s.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "shell/access/access_decision.hpp"
#include "shell/app/app_handle.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "watch/json.hpp"

#include "windows/scripted_host.hpp"

namespace vantrel::testing {
namespace {

// A page that stops answering for a while is left alone once it answers:
// asked 10 s after the report, it runs the script a second later, and no
// reload comes.
TEST(Win32HostEvents, APageThatAnswersWhenAskedIsNotReloaded) {
    const ScriptedRun run = run_scripted(
        "page-unresponsive\nwait 11000\npage-answers\nwait 3000\ndownload https://end.example/\n",
        [](const auto& log) {
            return !lines_starting(log, "download-cancelled https://end.example/").empty();
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(run.done) << "the script did not end";
    const auto reports = times_of(run.log, "step page-unresponsive");
    ASSERT_EQ(reports.size(), 1u);
    const auto asked = times_of(run.log, "ask-page");
    ASSERT_EQ(asked.size(), 1u) << "not asked once";
    // GetTickCount64 steps by up to 16 ms.
    EXPECT_GE(asked[0] + 32, reports[0] + 10000) << "asked before 10 s";
    const auto answered = times_of(run.log, "page-answered");
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_GE(answered[0], asked[0] + 500) << "answered before the page ran scripts again";
    EXPECT_TRUE(times_of(run.log, "reload").empty()) << "reloaded a page that answered";
    EXPECT_TRUE(times_of(run.log, "end-page-process").empty());
    EXPECT_EQ(run.page_lost, 0);
}

// One that does not answer is given up on 2 s after it was asked, 10 s after
// the first report, whether the engine's reports go on or stop: its process
// is ended and the lost-page path reloads it, once.
TEST(Win32HostEvents, APageThatDoesNotAnswerWhenAskedIsReloadedOnce) {
    const ScriptedRun run = run_scripted(
        "page-unresponsive\nwait 2000\npage-unresponsive\nwait 2000\npage-unresponsive\n"
        "wait 12000\ndownload https://end.example/\n",
        [](const auto& log) {
            return !lines_starting(log, "download-cancelled https://end.example/").empty();
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(run.done) << "the script did not end";
    const auto reports = times_of(run.log, "step page-unresponsive");
    ASSERT_EQ(reports.size(), 3u);
    const auto asked = times_of(run.log, "ask-page");
    ASSERT_EQ(asked.size(), 1u) << "not asked once";
    EXPECT_GE(asked[0] + 32, reports[0] + 10000) << "asked before 10 s";
    EXPECT_LT(asked[0], reports[0] + 11000) << "asked late";
    EXPECT_TRUE(times_of(run.log, "page-answered").empty());
    const auto reloads = times_of(run.log, "reload");
    ASSERT_EQ(reloads.size(), 1u) << "not one reload";
    EXPECT_EQ(times_of(run.log, "end-page-process").size(), 1u);
    EXPECT_GE(reloads[0] + 32, asked[0] + 2000) << "given up on before the 2 s to answer";
    EXPECT_LT(reloads[0], asked[0] + 3000) << "given up on late";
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

}  // namespace
}  // namespace vantrel::testing
