#pragma once

// The bridge on a scripted window: a fixture that sends page messages as one
// document or another and reads back the scripts the bridge asks the window
// to run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/access_rules.hpp"
#include "config/app_config_builder.hpp"
#include "shell/bridge/bridge_script.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "watch/json.hpp"

namespace vantrel::shell::bridge_testing {

inline constexpr const char* OWN_PAGE = "http://localhost:3000/";
inline constexpr const char* OTHER_PAGE = "http://127.0.0.1:3000/";
inline const std::string TOKEN(32, 'a');
inline const std::string OTHER_TOKEN(32, 'b');
inline const std::string THIRD_TOKEN(32, 'c');

// The window side of the bridge: records the scripts it is asked to run
// and queues UI work until the test runs it.
class FakeWindow : public BridgeWindow {
  public:
    std::string url = OWN_PAGE;
    std::vector<std::string> scripts;
    std::vector<PageOperation> window_calls;

    std::string main_frame_url() const override { return url; }
    void run_bridge_script(const std::string& script) override { scripts.push_back(script); }
    CommandReply window_operation(PageOperation operation, const Json&) override {
        window_calls.push_back(operation);
        return CommandReply::success("window says hi");
    }
    bool post_to_ui(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        ui_work_.push_back(std::move(work));
        posted_.notify_all();
        return true;
    }

    // Runs UI work until `count` items have run, failing when none arrives
    // within 5 seconds.
    void run_ui_work(std::size_t count) {
        for (std::size_t done = 0; done < count;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_for(lock, std::chrono::seconds(5),
                                      [this] { return !ui_work_.empty(); })) {
                    ADD_FAILURE() << "no UI work arrived";
                    return;
                }
                work = std::move(ui_work_.front());
                ui_work_.pop_front();
            }
            work();
            ++done;
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> ui_work_;
};

class PageBridgeTest : public ::testing::Test {
  protected:
    PageBridgeTest() { make_bridge(); }

    // A fresh bridge on the same window, as at the start of a test.
    void make_bridge() {
        bridge.reset();
        window.scripts.clear();
        const AppConfig config = config::build_app_config_for(OWN_PAGE, true);
        BridgeSettings settings;
        settings.window_label = "main";
        settings.identity = config.identity;
        settings.may = [table = config.access](std::string_view label, std::string_view url,
                                               PageOperation operation) {
            return is_granted(table, label, url, operation);
        };
        settings.max_queued_calls = 4;
        settings.own_origin = config.frontend.origin;
        bridge = std::make_unique<PageBridge>(
            std::move(settings),
            [this](const CommandCall& call) -> std::optional<CommandReply> {
                ++handler_calls;
                on_ui_thread = on_ui_thread || std::this_thread::get_id() == ui_thread;
                if (call.command == "echo") {
                    return CommandReply::success(call.args);
                }
                if (call.command == "fail") {
                    return CommandReply::error("it failed");
                }
                if (call.command == "wait") {
                    std::unique_lock lock(gate_mutex);
                    gate.wait(lock, [this] { return gate_open; });
                    return CommandReply::success(nullptr);
                }
                return std::nullopt;
            },
            AppHandle(std::make_shared<const StateRegistry>(), std::make_shared<const EventSink>()),
            window);
    }

    ~PageBridgeTest() override {
        open_gate();
        bridge.reset();  // joins the workers
    }

    void send(const std::string& body, const std::string& page = OWN_PAGE,
              const std::string& token = TOKEN) {
        bridge->on_page_message(PageMessage{page, token, body});
    }

    // Listens as the document with this token; returns the listener's id.
    std::uint64_t listen(const std::string& event, const std::string& token) {
        const std::size_t before = window.scripts.size();
        send(R"({"id":1,"kind":"listen","event":")" + event + "\"}", OWN_PAGE, token);
        // The answer comes first; held events may follow it.
        EXPECT_GT(window.scripts.size(), before);
        const Json answer = answer_in(window.scripts.at(before), token);
        EXPECT_EQ(answer["ok"], true) << answer;
        return answer["ok"] == true ? answer["value"].get<std::uint64_t>() : 0;
    }

    // The events delivered to this document since the scripts were last
    // cleared, as "<listener> <event> <payload>".
    std::vector<std::string> events_for(const std::string& token) const {
        std::vector<std::string> events;
        const std::string prefix = event_script(token, "");
        const std::string head = prefix.substr(0, prefix.size() - 4);
        for (const std::string& script : window.scripts) {
            if (script.compare(0, head.size(), head) != 0) {
                continue;
            }
            const std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
            const Json event = Json::parse(Json::parse(literal).get<std::string>());
            events.push_back(std::to_string(event["listener"].get<std::uint64_t>()) + " " +
                             event["event"].get<std::string>() + " " + event["payload"].dump());
        }
        return events;
    }

    // The answer delivered by the last script, decoded as the page would see it.
    Json last_answer() const {
        EXPECT_FALSE(window.scripts.empty());
        return answer_in(window.scripts.back(), TOKEN);
    }

    static Json answer_in(const std::string& script, const std::string& token) {
        const std::string prefix = answer_script(token, "");
        // answer_script(token, text) is prefix with the JSON string of text
        // in place of "" — recover the text from the script.
        const std::string head = prefix.substr(0, prefix.size() - 4);  // drop `"");`
        EXPECT_EQ(script.compare(0, head.size(), head), 0) << script;
        const std::string literal = script.substr(head.size(), script.size() - head.size() - 2);
        return Json::parse(Json::parse(literal).get<std::string>());
    }

    void open_gate() {
        {
            std::lock_guard lock(gate_mutex);
            gate_open = true;
        }
        gate.notify_all();
    }

    FakeWindow window;
    std::unique_ptr<PageBridge> bridge;
    std::atomic<int> handler_calls{0};
    std::atomic<bool> on_ui_thread{false};
    const std::thread::id ui_thread = std::this_thread::get_id();
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool gate_open = false;
};

}  // namespace vantrel::shell::bridge_testing
