/*
 * Tests EventRelay, which turns an event's payload into JSON text on the emitting thread and hands
 * delivery to a post function that queues work for the UI thread, where the attached callback
 * receives the name and text. FakeUiQueue plays that queue, so each test decides when queued work
 * runs. emit returns false for an invalid name, a closed relay, a full queue or a refused post,
 * and a refused post does not use up a queue slot. sink_for wraps a shared relay as the EventSink
 * an AppHandle emits through.
 */
#include "shell/bridge/event_relay.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "watch/json.hpp"

namespace vantrel::shell {
namespace {

// Stands in for the UI thread: queued work runs only when the test says so.
struct FakeUiQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool running = true;

    // Returns the post function handed to EventRelay. Once running is cleared it returns false,
    // which is how a stopped loop refuses work.
    EventRelay::Post post() {
        return [this](std::function<void()> item) {
            std::lock_guard lock(mutex);
            if (!running) {
                return false;
            }
            work.push_back(std::move(item));
            return true;
        };
    }
    // Swaps the queue out under the lock and runs the items unlocked, so work that posts more work
    // cannot deadlock; anything posted meanwhile waits for the next call.
    void run_all() {
        std::deque<std::function<void()>> items;
        {
            std::lock_guard lock(mutex);
            items.swap(work);
        }
        for (auto& item : items) {
            item();
        }
    }
};

struct Delivered {
    std::string event;
    std::string payload;
};

TEST(EventRelay, SerialisesOnTheEmitterAndDeliversOnTheUiThread) {
    FakeUiQueue ui;
    auto relay = std::make_shared<EventRelay>(ui.post(), 16);
    std::vector<Delivered> delivered;
    relay->attach([&](std::string_view event, std::string_view payload) {
        delivered.push_back({std::string(event), std::string(payload)});
    });
    std::thread emitter(
        [&] { EXPECT_TRUE(relay->emit("monitor-alert", Json::parse(R"({"b":1,"a":[true]})"))); });
    emitter.join();
    EXPECT_TRUE(delivered.empty());  // nothing waits for the UI thread
    ui.run_all();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].event, "monitor-alert");
    // Key b stays before a, so the payload text keeps the order it was built in.
    EXPECT_EQ(delivered[0].payload, R"({"b":1,"a":[true]})");
}

TEST(EventRelay, FailsForBadNamesAClosedRelayOrAFullQueue) {
    FakeUiQueue ui;
    auto relay = std::make_shared<EventRelay>(ui.post(), 2);
    relay->attach([](std::string_view, std::string_view) {});
    EXPECT_FALSE(relay->emit("bad name", Json::object()));
    EXPECT_FALSE(relay->emit("", Json::object()));
    EXPECT_TRUE(relay->emit("a", Json::object()));
    EXPECT_TRUE(relay->emit("b", Json::object()));
    // The relay was built with a limit of 2, so a third waiting event is refused until run_all
    // frees the slots.
    EXPECT_FALSE(relay->emit("c", Json::object()));  // two already wait
    ui.run_all();
    EXPECT_TRUE(relay->emit("d", Json::object()));
    relay->close();
    EXPECT_FALSE(relay->emit("e", Json::object()));
    ui.run_all();
}

TEST(EventRelay, FailsOnceTheLoopTakesNoMoreWork) {
    FakeUiQueue ui;
    auto relay = std::make_shared<EventRelay>(ui.post(), 4);
    ui.running = false;
    EXPECT_FALSE(relay->emit("a", Json::object()));
    ui.running = true;
    // The refused event did not keep its place in the queue.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(relay->emit("a", Json::object()));
    }
}

TEST(EventRelay, AnAppHandleEmitsThroughIt) {
    FakeUiQueue ui;
    auto relay = std::make_shared<EventRelay>(ui.post(), 4);
    std::vector<Delivered> delivered;
    relay->attach([&](std::string_view event, std::string_view payload) {
        delivered.push_back({std::string(event), std::string(payload)});
    });
    AppHandle app(std::make_shared<const StateRegistry>(),
                  std::make_shared<const EventSink>(EventRelay::sink_for(relay)));
    EXPECT_TRUE(app.emit("suspicious-process", Json::parse(R"({"suspicious":[]})")));
    ui.run_all();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].payload, R"({"suspicious":[]})");
}

}  // namespace
}  // namespace vantrel::shell
