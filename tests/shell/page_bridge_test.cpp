#include "shell/bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "config/access_rules.hpp"
#include "config/app_config_builder.hpp"
#include "shell/bridge/bridge_script.hpp"

namespace vantrel::shell {
namespace {

constexpr const char* OWN_PAGE = "http://localhost:3000/";
constexpr const char* OTHER_PAGE = "http://127.0.0.1:3000/";
const std::string TOKEN(32, 'a');
const std::string OTHER_TOKEN(32, 'b');
const std::string THIRD_TOKEN(32, 'c');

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

TEST_F(PageBridgeTest, InvokeRunsOnAWorkerAndAnswersOnTheUiThread) {
    send(R"({"id":1,"kind":"invoke","cmd":"echo","args":{"x":[1,2]}})");
    EXPECT_TRUE(window.scripts.empty());  // answered later, not inline
    window.run_ui_work(1);
    ASSERT_EQ(window.scripts.size(), 1u);
    EXPECT_EQ(last_answer(), Json::parse(R"({"id":1,"ok":true,"value":{"x":[1,2]}})"));
    EXPECT_EQ(handler_calls.load(), 1);
    EXPECT_FALSE(on_ui_thread.load());
}

TEST_F(PageBridgeTest, CommandErrorsAndUnknownCommandsAreErrorAnswers) {
    send(R"({"id":2,"kind":"invoke","cmd":"fail"})");
    window.run_ui_work(1);
    EXPECT_EQ(last_answer(), Json::parse(R"({"id":2,"ok":false,"value":"it failed"})"));
    send(R"({"id":3,"kind":"invoke","cmd":"nope"})");
    window.run_ui_work(1);
    EXPECT_EQ(last_answer(),
              Json::parse(R"({"id":3,"ok":false,"value":"command nope not found"})"));
}

TEST_F(PageBridgeTest, AnotherOriginIsRefusedAndTheHandlerNeverCalled) {
    send(R"({"id":4,"kind":"invoke","cmd":"echo"})", OTHER_PAGE);
    window.url = OTHER_PAGE;
    send(R"({"id":5,"kind":"listen","event":"monitor-alert"})", OTHER_PAGE);
    send(R"({"id":6,"kind":"window","op":"title"})", OTHER_PAGE);
    ASSERT_EQ(window.scripts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Json answer = answer_in(window.scripts[i], TOKEN);
        EXPECT_EQ(answer["id"], 4 + i);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["value"].get<std::string>().rfind("not allowed:", 0), 0u) << answer;
    }
    EXPECT_EQ(handler_calls.load(), 0);
    EXPECT_EQ(bridge->listener_count(), 0u);
    EXPECT_TRUE(window.window_calls.empty());
}

TEST_F(PageBridgeTest, AMessageFromAnOwnPageIsRefusedOnceTheMainFrameShowsAnotherOrigin) {
    window.url = OTHER_PAGE;
    send(R"({"id":7,"kind":"invoke","cmd":"echo"})", OWN_PAGE);
    EXPECT_EQ(last_answer()["ok"], false);
    EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(PageBridgeTest, AnAnswerIsNotDeliveredAfterTheMainFrameLeftTheOrigin) {
    send(R"({"id":8,"kind":"invoke","cmd":"echo"})");
    window.url = OTHER_PAGE;
    window.run_ui_work(1);
    EXPECT_TRUE(window.scripts.empty());
    EXPECT_EQ(handler_calls.load(), 1);
}

TEST_F(PageBridgeTest, ListenDeliversEventsToTheListeningDocumentOnly) {
    send(R"({"id":1,"kind":"listen","event":"monitor-alert"})");
    const Json listened = last_answer();
    ASSERT_EQ(listened["ok"], true);
    const auto listener = listened["value"].get<std::uint64_t>();
    window.scripts.clear();

    bridge->deliver_event("monitor-alert", R"({"action":"connected"})");
    bridge->deliver_event("suspicious-process", R"({"suspicious":[]})");  // nobody listens
    ASSERT_EQ(window.scripts.size(), 1u);
    const std::string expected = R"({"listener":)" + std::to_string(listener) +
                                 R"(,"event":"monitor-alert","payload":{"action":"connected"}})";
    EXPECT_EQ(window.scripts[0], event_script(TOKEN, expected));
}

TEST_F(PageBridgeTest, NoEventWhileTheMainFrameShowsAnotherOrigin) {
    send(R"({"id":1,"kind":"listen","event":"e"})");
    window.scripts.clear();
    window.url = OTHER_PAGE;
    bridge->deliver_event("e", "{}");
    EXPECT_TRUE(window.scripts.empty());
}

TEST_F(PageBridgeTest, ListenersLiveAsLongAsTheirDocument) {
    struct Case {
        const char* name;
        std::string next_page;   // where the next message comes from
        std::string next_token;  // and from which document
        bool kept;
    };
    const std::vector<Case> cases{
        {"history.pushState", std::string(OWN_PAGE) + "moved/on", TOKEN, true},
        {"hash change", std::string(OWN_PAGE) + "#section", TOKEN, true},
        {"reload", OWN_PAGE, OTHER_TOKEN, false},
        {"another page", std::string(OWN_PAGE) + "other.html", OTHER_TOKEN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_bridge();
        send(R"({"id":1,"kind":"listen","event":"e"})");
        send(R"({"id":2,"kind":"app","op":"name"})", c.next_page, c.next_token);
        window.scripts.clear();
        bridge->deliver_event("e", "{}");
        EXPECT_EQ(window.scripts.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(bridge->listener_count(), c.kept ? 1u : 0u);
    }
}

TEST_F(PageBridgeTest, AListenerRegisteredWhileThePageLoadsIsKept) {
    // The page listens before its first call and before its load ends; no
    // navigation event of the engine is involved any more.
    send(R"({"id":1,"kind":"listen","event":"e"})");
    send(R"({"id":2,"kind":"invoke","cmd":"echo"})");
    window.run_ui_work(1);
    window.scripts.clear();
    bridge->deliver_event("e", "{}");
    EXPECT_EQ(window.scripts.size(), 1u);
}

TEST_F(PageBridgeTest, ARetiredDocumentIsNeitherHeardNorAnswered) {
    send(R"({"id":1,"kind":"invoke","cmd":"wait"})");
    send(R"({"id":1,"kind":"listen","event":"e"})", OWN_PAGE, OTHER_TOKEN);  // a new document
    window.scripts.clear();
    open_gate();
    window.run_ui_work(1);  // the answer to the first document's call
    EXPECT_TRUE(window.scripts.empty()) << window.scripts.front();

    const int calls = handler_calls.load();
    send(R"({"id":2,"kind":"invoke","cmd":"echo"})");  // the first document again
    send(R"({"id":3,"kind":"listen","event":"e"})");
    EXPECT_TRUE(window.scripts.empty());
    EXPECT_EQ(handler_calls.load(), calls);
    EXPECT_EQ(bridge->listener_count(), 1u);  // the new document's only
}

TEST_F(PageBridgeTest, CallsRunOneAfterAnotherInTheOrderTheyArrived) {
    send(R"({"id":1,"kind":"invoke","cmd":"wait"})");
    for (int id = 2; id <= 4; ++id) {
        send(R"({"id":)" + std::to_string(id) + R"(,"kind":"invoke","cmd":"echo"})");
    }
    open_gate();
    window.run_ui_work(4);
    ASSERT_EQ(window.scripts.size(), 4u);
    for (std::size_t index = 0; index < 4; ++index) {
        EXPECT_EQ(answer_in(window.scripts[index], TOKEN)["id"], index + 1);
    }
}

TEST_F(PageBridgeTest, UnlistenNeedsTheListenersIdAndEvent) {
    send(R"({"id":1,"kind":"listen","event":"e"})");
    const auto listener = last_answer()["value"].get<std::uint64_t>();
    const std::string id = std::to_string(listener);

    send(R"({"id":2,"kind":"unlisten","event":"e","listener":999})");
    EXPECT_EQ(last_answer()["ok"], false);
    send(R"({"id":3,"kind":"unlisten","event":"other","listener":)" + id + "}");
    EXPECT_EQ(last_answer()["ok"], false);
    EXPECT_EQ(bridge->listener_count(), 1u);

    send(R"({"id":5,"kind":"unlisten","event":"e","listener":)" + id + "}");
    EXPECT_EQ(last_answer(), Json::parse(R"({"id":5,"ok":true,"value":null})"));
    EXPECT_EQ(bridge->listener_count(), 0u);
    send(R"({"id":6,"kind":"unlisten","event":"e","listener":)" + id + "}");
    EXPECT_EQ(last_answer()["ok"], false);
}

TEST_F(PageBridgeTest, WindowQueriesGoToTheWindowAndChangesAreRefused) {
    send(R"({"id":1,"kind":"window","op":"innerSize"})");
    EXPECT_EQ(last_answer(), Json::parse(R"({"id":1,"ok":true,"value":"window says hi"})"));
    for (const char* op : {"setAlwaysOnTop", "setPosition", "setSize", "close", "hide",
                           "setContentProtected", "create"}) {
        send(std::string(R"({"id":2,"kind":"window","op":")") + op + "\"}");
        EXPECT_EQ(last_answer()["ok"], false) << op;
    }
    EXPECT_EQ(window.window_calls, std::vector<PageOperation>{PageOperation::window_inner_size});
}

TEST_F(PageBridgeTest, AppIdentity) {
    send(R"({"id":1,"kind":"app","op":"identifier"})");
    EXPECT_EQ(last_answer()["value"], "com.mirovane.app");
    send(R"({"id":2,"kind":"app","op":"name"})");
    EXPECT_EQ(last_answer()["value"], "Vantrel");
    send(R"({"id":3,"kind":"app","op":"version"})");
    EXPECT_EQ(last_answer()["value"], "0.1.0");
}

TEST_F(PageBridgeTest, MalformedMessagesAreAnsweredWhenTheyHaveAnIdAndDroppedOtherwise) {
    send("not json");
    send(R"({"kind":"invoke","cmd":"echo"})");
    EXPECT_TRUE(window.scripts.empty());
    send(R"({"id":9,"kind":"invoke","cmd":7})");
    EXPECT_EQ(last_answer()["id"], 9);
    EXPECT_EQ(last_answer()["ok"], false);
    EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(PageBridgeTest, MessagesWithoutABridgeTokenAreDropped) {
    for (const std::string& token :
         {std::string(), std::string(31, 'a'), std::string(32, 'A'), std::string(32, 'g'),
          std::string("\");alert(1);//") + std::string(18, 'a')}) {
        send(R"({"id":1,"kind":"invoke","cmd":"echo"})", OWN_PAGE, token);
    }
    EXPECT_TRUE(window.scripts.empty());
    EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(PageBridgeTest, ACallFloodGetsRefusalsInsteadOfAGrowingQueue) {
    // The worker blocks, four calls wait, the sixth is refused.
    auto call = [this](int id) {
        send(R"({"id":)" + std::to_string(id) + R"(,"kind":"invoke","cmd":"wait"})");
    };
    call(1);
    for (int tries = 0; tries < 500 && handler_calls.load() < 1; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(handler_calls.load(), 1);
    for (int id = 2; id <= 5; ++id) {
        call(id);
    }
    EXPECT_TRUE(window.scripts.empty());
    send(R"({"id":6,"kind":"invoke","cmd":"wait"})");
    ASSERT_EQ(window.scripts.size(), 1u);
    EXPECT_EQ(last_answer(),
              Json::parse(R"({"id":6,"ok":false,"value":"too many calls in progress"})"));
    open_gate();
    window.run_ui_work(5);
    EXPECT_EQ(window.scripts.size(), 6u);
}

TEST_F(PageBridgeTest, AnUndecodableBodyIsAnsweredWithTheIdPostedBesideIt) {
    // What JSON.stringify writes for a lone surrogate: the page reads it, the shell cannot.
    const std::string lone = R"({"id":12,"kind":"invoke","cmd":"echo","args":{"n":"\ud800"}})";
    bridge->on_page_message(PageMessage{OWN_PAGE, TOKEN, lone, 12});
    ASSERT_EQ(window.scripts.size(), 1u);
    EXPECT_EQ(last_answer()["id"], 12);
    EXPECT_EQ(last_answer()["ok"], false);
    EXPECT_EQ(last_answer()["value"], "malformed JSON");
    EXPECT_EQ(handler_calls.load(), 0);

    // Without an id beside it there is nobody to answer.
    window.scripts.clear();
    bridge->on_page_message(PageMessage{OWN_PAGE, TOKEN, lone, std::nullopt});
    EXPECT_TRUE(window.scripts.empty());

    // A body that names its own id is answered under that one.
    bridge->on_page_message(
        PageMessage{OWN_PAGE, TOKEN, R"({"id":13,"kind":"invoke","cmd":7})", 99});
    EXPECT_EQ(last_answer()["id"], 13);
}

TEST_F(PageBridgeTest, AfterALostPageTheReloadedDocumentGetsWhatWasSentMeanwhileInOrder) {
    const std::uint64_t lost_listener = listen("finding", TOKEN);
    bridge->hold_events_for_reload();
    window.scripts.clear();
    bridge->deliver_event("finding", "1");
    bridge->deliver_event("display", "\"d1\"");
    bridge->deliver_event("finding", "2");
    EXPECT_TRUE(window.scripts.empty()) << "sent to the lost document";

    // The reloaded document speaks, then listens: the held events of that
    // name come right after the listen's answer, the others wait.
    send(R"({"id":1,"kind":"app","op":"name"})", OWN_PAGE, OTHER_TOKEN);
    bridge->deliver_event("finding", "3");
    window.scripts.clear();
    const std::uint64_t finding = listen("finding", OTHER_TOKEN);
    ASSERT_NE(finding, lost_listener);
    const std::string f = std::to_string(finding);
    EXPECT_EQ(events_for(OTHER_TOKEN),
              (std::vector<std::string>{f + " finding 1", f + " finding 2", f + " finding 3"}));
    EXPECT_TRUE(events_for(TOKEN).empty());

    // Taken once: a second listener of the same name gets only new events.
    window.scripts.clear();
    const std::uint64_t second = listen("finding", OTHER_TOKEN);
    bridge->deliver_event("finding", "4");
    EXPECT_EQ(events_for(OTHER_TOKEN),
              (std::vector<std::string>{f + " finding 4", std::to_string(second) + " finding 4"}));

    window.scripts.clear();
    listen("finding", OTHER_TOKEN);
    EXPECT_TRUE(events_for(OTHER_TOKEN).empty()) << "an event that was taken was held as well";

    window.scripts.clear();
    const std::string d = std::to_string(listen("display", OTHER_TOKEN));
    EXPECT_EQ(events_for(OTHER_TOKEN), std::vector<std::string>{d + " display \"d1\""});
}

TEST_F(PageBridgeTest, AtMost64EventsAreHeldTheOldestDroppedFirst) {
    bridge->hold_events_for_reload();
    for (int n = 1; n <= 70; ++n) {
        bridge->deliver_event("finding", std::to_string(n));
    }
    window.scripts.clear();
    const std::string f = std::to_string(listen("finding", OTHER_TOKEN));
    std::vector<std::string> expected;
    for (int n = 7; n <= 70; ++n) {
        expected.push_back(f + " finding " + std::to_string(n));
    }
    EXPECT_EQ(events_for(OTHER_TOKEN), expected);
}

TEST_F(PageBridgeTest, OnlyAReloadAfterALostPageGetsEventsSentBeforeItListened) {
    // Steps: "lost" (the page's web process is gone), "doc X" (document X
    // speaks for the first time), "event N"; at the end the last document
    // listens and gets `received`.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> received;
    };
    const std::vector<Case> cases{
        {"an ordinary reload or navigation", {"doc b", "event 1"}, {}},
        {"a reload after a lost page", {"lost", "doc b", "event 1"}, {"1"}},
        {"sent before the reloaded document spoke", {"lost", "event 1", "doc b"}, {"1"}},
        {"a navigation away from the reloaded page ends the hold",
         {"lost", "doc b", "event 1", "doc c"},
         {}},
        {"what an ended hold had is not kept for a later loss",
         {"lost", "doc b", "event 1", "doc c", "lost", "event 2", "doc d"},
         {"2"}},
        {"lost again before the reload spoke",
         {"lost", "event 1", "lost", "event 2", "doc b"},
         {"1", "2"}},
        {"lost again after the reload spoke", {"lost", "doc b", "event 1", "lost", "doc c"}, {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_bridge();
        listen("finding", TOKEN);
        std::string last = TOKEN;
        for (const std::string& step : c.steps) {
            if (step == "lost") {
                bridge->hold_events_for_reload();
            } else if (step.rfind("doc ", 0) == 0) {
                last = std::string(32, step.back());
                send(R"({"id":1,"kind":"app","op":"name"})", OWN_PAGE, last);
            } else {
                bridge->deliver_event("finding", step.substr(6));
            }
        }
        window.scripts.clear();
        const std::string listener = std::to_string(listen("finding", last));
        std::vector<std::string> expected;
        for (const std::string& payload : c.received) {
            expected.push_back(listener + " finding " + payload);
        }
        EXPECT_EQ(events_for(last), expected);
    }
}

TEST_F(PageBridgeTest, ADocumentOfAnotherOriginAfterALostPageLeavesTheHeldEventsForTheOwnPage) {
    listen("finding", TOKEN);
    bridge->hold_events_for_reload();
    bridge->deliver_event("finding", "1");
    // The reload passes through a sign-in page of another origin, which
    // speaks to the bridge; then the own page comes back.
    window.url = OTHER_PAGE;
    window.scripts.clear();
    send(R"({"id":1,"kind":"listen","event":"finding"})", OTHER_PAGE, OTHER_TOKEN);
    ASSERT_EQ(window.scripts.size(), 1u);
    EXPECT_EQ(answer_in(window.scripts[0], OTHER_TOKEN)["ok"], false);
    bridge->deliver_event("finding", "2");
    window.url = OWN_PAGE;
    window.scripts.clear();
    const std::string listener = std::to_string(listen("finding", THIRD_TOKEN));
    EXPECT_EQ(events_for(THIRD_TOKEN),
              (std::vector<std::string>{listener + " finding 1", listener + " finding 2"}));
    EXPECT_TRUE(events_for(OTHER_TOKEN).empty());
}

TEST_F(PageBridgeTest, ADocumentOfAnotherOriginNeverRetiresTheOwnOne) {
    struct Case {
        const char* name;
        std::string sender;      // the address the message says it comes from
        std::string main_frame;  // what the main frame shows meanwhile
    };
    const std::vector<Case> cases{
        {"a foreign page on screen", OTHER_PAGE, OTHER_PAGE},
        {"a foreign sender while the own page is shown", OTHER_PAGE, OWN_PAGE},
        {"an own address while a foreign page is shown", OWN_PAGE, OTHER_PAGE},
        {"an address that is no origin", "about:blank", "about:blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_bridge();
        listen("finding", TOKEN);
        window.url = c.main_frame;
        send(R"({"id":2,"kind":"app","op":"name"})", c.sender, OTHER_TOKEN);
        EXPECT_EQ(bridge->listener_count(), 1u);
        window.url = OWN_PAGE;
        window.scripts.clear();
        bridge->deliver_event("finding", "3");
        EXPECT_EQ(events_for(TOKEN).size(), 1u) << "the own document lost its listener";
        // The own document still speaks as the current one.
        send(R"({"id":3,"kind":"app","op":"name"})");
        EXPECT_EQ(last_answer()["ok"], true);
    }
}

TEST_F(PageBridgeTest, TheLostDocumentIsRetired) {
    listen("finding", TOKEN);
    send(R"({"id":5,"kind":"invoke","cmd":"wait"})");
    bridge->hold_events_for_reload();
    EXPECT_EQ(bridge->listener_count(), 0u);
    window.scripts.clear();
    open_gate();
    window.run_ui_work(1);  // the answer to the lost document's call
    send(R"({"id":6,"kind":"listen","event":"finding"})");  // a late message of it
    EXPECT_TRUE(window.scripts.empty());
    EXPECT_EQ(bridge->listener_count(), 0u);
}

}  // namespace
}  // namespace vantrel::shell
