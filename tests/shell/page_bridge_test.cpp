// Calls, answers, origins and listeners of the bridge between the page and
// the program.
#include "shell/bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include "shell/page_bridge_fixture.hpp"

namespace vantrel::shell {
namespace {

using bridge_testing::OTHER_PAGE;
using bridge_testing::OTHER_TOKEN;
using bridge_testing::OWN_PAGE;
using bridge_testing::PageBridgeTest;
using bridge_testing::TOKEN;

// The handler runs on a worker, so send writes nothing into the window. run_ui_work(1) performs
// the one queued piece of UI work, which writes the answer script with the args echoed back as
// value. on_ui_thread reads false, so the handler did not run on the UI thread.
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
    // A handler's error becomes ok false with its message as value; an unknown command is answered
    // in the same shape, naming the command.
    EXPECT_EQ(last_answer(), Json::parse(R"({"id":2,"ok":false,"value":"it failed"})"));
    send(R"({"id":3,"kind":"invoke","cmd":"nope"})");
    window.run_ui_work(1);
    EXPECT_EQ(last_answer(),
              Json::parse(R"({"id":3,"ok":false,"value":"command nope not found"})"));
}

TEST_F(PageBridgeTest, AnotherOriginIsRefusedAndTheHandlerNeverCalled) {
    // Id 4 is sent while the main frame still shows the own page, so the sender's address alone is
    // enough for a refusal; ids 5 and 6 come after the frame moved to the other origin.
    send(R"({"id":4,"kind":"invoke","cmd":"echo"})", OTHER_PAGE);
    window.url = OTHER_PAGE;
    send(R"({"id":5,"kind":"listen","event":"monitor-alert"})", OTHER_PAGE);
    send(R"({"id":6,"kind":"window","op":"title"})", OTHER_PAGE);
    ASSERT_EQ(window.scripts.size(), 3u);
    // Each refusal is answered to TOKEN with id 4 + i and a value that starts with "not allowed:";
    // rfind from position 0 can only match a prefix.
    for (std::size_t i = 0; i < 3; ++i) {
        const Json answer = answer_in(window.scripts[i], TOKEN);
        EXPECT_EQ(answer["id"], 4 + i);
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["value"].get<std::string>().rfind("not allowed:", 0), 0u) << answer;
    }
    // A refusal reaches neither the handler, the listener table nor the window.
    EXPECT_EQ(handler_calls.load(), 0);
    EXPECT_EQ(bridge->listener_count(), 0u);
    EXPECT_TRUE(window.window_calls.empty());
}

TEST_F(PageBridgeTest, AMessageFromAnOwnPageIsRefusedOnceTheMainFrameShowsAnotherOrigin) {
    window.url = OTHER_PAGE;
    // The sender's address names the own page, but the main frame shows another origin; both must
    // be the own origin for a call to run.
    send(R"({"id":7,"kind":"invoke","cmd":"echo"})", OWN_PAGE);
    EXPECT_EQ(last_answer()["ok"], false);
    EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(PageBridgeTest, AnAnswerIsNotDeliveredAfterTheMainFrameLeftTheOrigin) {
    // The handler does run, but when its answer reaches the UI thread the main frame has left the
    // own origin, so the answer is dropped instead of being written into a foreign page.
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
    // The answer to a listen carries the new listener's id as its value, and each event names that
    // id.
    const auto listener = listened["value"].get<std::uint64_t>();
    window.scripts.clear();

    bridge->deliver_event("monitor-alert", R"({"action":"connected"})");
    // No listener of this name exists, so this event writes nothing and only one script follows.
    bridge->deliver_event("suspicious-process", R"({"suspicious":[]})");  // nobody listens
    ASSERT_EQ(window.scripts.size(), 1u);
    // The payload text is spliced into the event verbatim, not quoted as a string, so it must
    // already be JSON.
    const std::string expected = R"({"listener":)" + std::to_string(listener) +
                                 R"(,"event":"monitor-alert","payload":{"action":"connected"}})";
    EXPECT_EQ(window.scripts[0], event_script(TOKEN, expected));
}

TEST_F(PageBridgeTest, NoEventWhileTheMainFrameShowsAnotherOrigin) {
    send(R"({"id":1,"kind":"listen","event":"e"})");
    window.scripts.clear();
    // The listener stays registered, yet nothing is written while the main frame shows another
    // origin.
    window.url = OTHER_PAGE;
    bridge->deliver_event("e", "{}");
    EXPECT_TRUE(window.scripts.empty());
}

// A document is told apart by its token, not its address. The same token from a changed address,
// as with pushState or a hash, keeps the listener. A new token retires the old document and its
// listeners, even when it comes from the own page.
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
    // This call carries the same token as the listen, so it is not a new document and the listener
    // survives.
    send(R"({"id":2,"kind":"invoke","cmd":"echo"})");
    window.run_ui_work(1);
    window.scripts.clear();
    bridge->deliver_event("e", "{}");
    EXPECT_EQ(window.scripts.size(), 1u);
}

TEST_F(PageBridgeTest, ARetiredDocumentIsNeitherHeardNorAnswered) {
    send(R"({"id":1,"kind":"invoke","cmd":"wait"})");
    // Another token from the own page is a new document, so the first one is retired while its
    // wait call is still running.
    send(R"({"id":1,"kind":"listen","event":"e"})", OWN_PAGE, OTHER_TOKEN);  // a new document
    window.scripts.clear();
    open_gate();
    window.run_ui_work(1);  // the answer to the first document's call
    // The streamed message is built only when the expectation fails, and scripts is then not
    // empty, so front() has an element to read.
    EXPECT_TRUE(window.scripts.empty()) << window.scripts.front();

    const int calls = handler_calls.load();
    // The retired document's later messages get no answer, reach no handler and register no
    // listener.
    send(R"({"id":2,"kind":"invoke","cmd":"echo"})");  // the first document again
    send(R"({"id":3,"kind":"listen","event":"e"})");
    EXPECT_TRUE(window.scripts.empty());
    EXPECT_EQ(handler_calls.load(), calls);
    EXPECT_EQ(bridge->listener_count(), 1u);  // the new document's only
}

TEST_F(PageBridgeTest, CallsRunOneAfterAnotherInTheOrderTheyArrived) {
    // Calls run one at a time, so wait holds up echoes 2 to 4 until the gate opens; the answers
    // come in arrival order 1 to 4.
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

    // Removal needs both the listener's id and its event. A wrong id or a wrong event is refused
    // and leaves the listener in place, and a second removal of the same listener is refused as
    // well.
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
    // Only the size query reaches the window, and its answer comes back as value. Every op that
    // changes the window is refused before the window sees it, so window_calls records just the
    // one query.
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
    // Text that is not JSON, and JSON without an id, have nobody to answer and are dropped
    // silently. With an id, a command that is not a string is answered with ok false and never
    // reaches the handler.
    send("not json");
    send(R"({"kind":"invoke","cmd":"echo"})");
    EXPECT_TRUE(window.scripts.empty());
    send(R"({"id":9,"kind":"invoke","cmd":7})");
    EXPECT_EQ(last_answer()["id"], 9);
    EXPECT_EQ(last_answer()["ok"], false);
    EXPECT_EQ(handler_calls.load(), 0);
}

TEST_F(PageBridgeTest, MessagesWithoutABridgeTokenAreDropped) {
    // An empty token, 31 characters, 32 upper-case A's, 32 g's and a token holding quote and
    // parenthesis characters are all dropped without any answer.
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
    // Poll up to 500 times 10 ms, 5 s in all, until the worker has taken call 1, so that calls 2
    // to 5 are the four that wait and none of them is the one running.
    for (int tries = 0; tries < 500 && handler_calls.load() < 1; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(handler_calls.load(), 1);
    for (int id = 2; id <= 5; ++id) {
        call(id);
    }
    EXPECT_TRUE(window.scripts.empty());
    // With one call running and four waiting, the sixth is refused at once: its answer is written
    // before any UI work runs.
    send(R"({"id":6,"kind":"invoke","cmd":"wait"})");
    ASSERT_EQ(window.scripts.size(), 1u);
    EXPECT_EQ(last_answer(),
              Json::parse(R"({"id":6,"ok":false,"value":"too many calls in progress"})"));
    open_gate();
    // Once released, the five accepted calls answer, which makes six scripts with the refusal.
    window.run_ui_work(5);
    EXPECT_EQ(window.scripts.size(), 6u);
}

TEST_F(PageBridgeTest, AnUndecodableBodyIsAnsweredWithTheIdPostedBesideIt) {
    // What JSON.stringify writes for a lone surrogate: the page reads it, the shell cannot.
    const std::string lone = R"({"id":12,"kind":"invoke","cmd":"echo","args":{"n":"\ud800"}})";
    // PageMessage carries the sender's address, the token, the body and an id posted beside the
    // body; this body escapes a lone surrogate the shell rejects, so the answer can only use the
    // posted id.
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

}  // namespace
}  // namespace vantrel::shell
