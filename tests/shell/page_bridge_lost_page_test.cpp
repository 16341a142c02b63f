// After a lost page: which document gets the events held meanwhile, in
// which order, and which never does.
#include <gtest/gtest.h>

#include "shell/page_bridge_fixture.hpp"

namespace vantrel::shell {
namespace {

using bridge_testing::OTHER_PAGE;
using bridge_testing::OTHER_TOKEN;
using bridge_testing::OWN_PAGE;
using bridge_testing::PageBridgeTest;
using bridge_testing::THIRD_TOKEN;
using bridge_testing::TOKEN;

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
