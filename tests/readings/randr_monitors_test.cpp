// The display list against a real X server of the test's own, and without one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "readings/own_xvfb.hpp"
#include "watch/platform/linux/drm_connectors.hpp"
#include "watch/platform/linux/randr_monitors.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

using testing::DisplayVariable;
using testing::OwnXvfb;
using testing::XVFB_MONITORS;
using namespace std::chrono_literals;

// The monitors when the display has answered, now or before; nothing otherwise.
std::optional<std::vector<std::string>> answered(const RandrListing& listing) {
    if (listing.state != RandrListing::State::answered) {
        return std::nullopt;
    }
    return listing.monitors;
}

TEST(RandrMonitors, ListsTheActiveMonitorsOfTheXDisplay) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    EXPECT_EQ(answered(list_randr_monitors()), XVFB_MONITORS);
    const std::optional<std::vector<std::string>> first = list_attached_displays();
    EXPECT_EQ(first, XVFB_MONITORS);
    EXPECT_EQ(list_attached_displays(), first);
}

TEST(RandrMonitors, WithoutAnXDisplayTheKernelsConnectorsAreListed) {
    // A display number that no server uses: 65535 is beyond what anyone starts.
    for (const char* value : {static_cast<const char*>(nullptr), ":65535", "", "not a display"}) {
        DisplayVariable display(value);
        EXPECT_EQ(list_randr_monitors().state, RandrListing::State::no_x_display)
            << (value ? value : "unset");
        EXPECT_EQ(list_attached_displays(), list_enabled_drm_connectors("/sys/class/drm"))
            << (value ? value : "unset");
    }
}

TEST(RandrConnectionTest, KeepsOneConnectionForEveryListing) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    RandrConnection connection(1h);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(answered(connection.monitors()), XVFB_MONITORS) << "listing " << i;
    }
    EXPECT_EQ(connection.connections_opened(), 1u);
}

// Lists until the answer is `expected`, for at most five seconds: the server's
// notice of a change reaches the connection a moment after xrandr has ended.
bool lists_within(RandrConnection& connection, const std::vector<std::string>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (answered(connection.monitors()) != expected) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Xvfb cannot plug a monitor in, but a client can define one (RRSetMonitor):
// that raises a ConfigureNotify of the root window only; making its output
// the primary one raises RandR's own notices and changes no name.
TEST(RandrConnectionTest, AsksTheServerAgainOnlyAfterItToldOfAChange) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    RandrConnection connection(1h, 1h);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(answered(connection.monitors()), XVFB_MONITORS) << "listing " << i;
    }
    EXPECT_EQ(connection.queries(), 1u) << "nothing changed";

    ASSERT_TRUE(xvfb.xrandr({"--setmonitor", "extra", "640/100x480/80+0+0", "none"}));
    const std::vector<std::string> with_extra = {"extra", "screen"};
    EXPECT_TRUE(lists_within(connection, with_extra)) << "a monitor defined";
    const std::uint64_t after_change = connection.queries();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(answered(connection.monitors()), with_extra) << "listing " << i;
    }
    EXPECT_EQ(connection.queries(), after_change) << "one notice, one question";

    ASSERT_TRUE(xvfb.xrandr({"--delmonitor", "extra"}));
    EXPECT_TRUE(lists_within(connection, XVFB_MONITORS)) << "the monitor deleted";

    const std::uint64_t before_primary = connection.queries();
    ASSERT_TRUE(xvfb.xrandr({"--output", "screen", "--primary"}));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (connection.queries() == before_primary && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(answered(connection.monitors()), XVFB_MONITORS);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GT(connection.queries(), before_primary) << "RandR's notices";
    EXPECT_EQ(connection.connections_opened(), 1u);
}

// For servers that fail to tell a change, an answer stands for a while only;
// a connection that refreshes at once asks at every listing.
TEST(RandrConnectionTest, AnAnswerOlderThanTheRefreshTimeIsAskedForAgain) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    RandrConnection every_listing(1h, 0ms);
    RandrConnection refreshed(1h, 300ms);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(answered(every_listing.monitors()), XVFB_MONITORS);
        ASSERT_EQ(answered(refreshed.monitors()), XVFB_MONITORS);
    }
    EXPECT_EQ(every_listing.queries(), 3u);
    EXPECT_EQ(refreshed.queries(), 1u);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(answered(refreshed.monitors()), XVFB_MONITORS);
    EXPECT_EQ(refreshed.queries(), 2u);
}

// Its last answer stands meanwhile: the display's monitors keep their names.
TEST(RandrConnectionTest, AServerThatEndsIsDroppedAndTriedAgainOnlyLater) {
    // Far above the numbers that other tests' servers pick (the first free ones),
    // so that none takes it while it is free.
    std::optional<OwnXvfb> first;
    for (int number = 400 + ::getpid() % 400; number < 900; ++number) {
        // Appended, not ":" + …: GCC 12's false -Wrestrict (GCC bug 105329).
        std::string name = ":";
        name += std::to_string(number);
        first.emplace(name);
        if (!first->display().empty()) {
            break;
        }
    }
    if (first->display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    const std::string name = first->display();
    DisplayVariable display(name.c_str());
    RandrConnection patient(0ms);
    RandrConnection rate_limited(1h);
    ASSERT_EQ(answered(patient.monitors()), XVFB_MONITORS);
    ASSERT_EQ(answered(rate_limited.monitors()), XVFB_MONITORS);

    first->stop();
    EXPECT_EQ(answered(patient.monitors()), XVFB_MONITORS) << "the last answer";
    EXPECT_EQ(answered(rate_limited.monitors()), XVFB_MONITORS) << "the last answer";
    EXPECT_EQ(patient.queries(), 1u) << "the end was read, not asked";

    OwnXvfb second(name);  // the same display, back again
    ASSERT_EQ(second.display(), name);
    EXPECT_EQ(answered(patient.monitors()), XVFB_MONITORS);
    EXPECT_EQ(patient.connections_opened(), 2u) << "connects again";
    EXPECT_EQ(answered(rate_limited.monitors()), XVFB_MONITORS);
    EXPECT_EQ(rate_limited.connections_opened(), 1u) << "not before its retry time";
}

// Fails rather than hangs when a listing waits for the paused server: the server
// resumes before the answer is awaited for good.
TEST(RandrConnectionTest, AServerThatDoesNotAnswerNeverHoldsUpTheCaller) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    RandrConnection connected(1h);
    ASSERT_EQ(answered(connected.monitors()), XVFB_MONITORS);
    RandrConnection connecting(1h);

    xvfb.pause();
    auto listed = std::async(std::launch::async, [&] { return connected.monitors(); });
    auto first = std::async(std::launch::async, [&] { return connecting.monitors(); });
    const std::future_status listed_status = listed.wait_for(5s);
    const std::future_status first_status = first.wait_for(5s);
    xvfb.resume();

    ASSERT_EQ(listed_status, std::future_status::ready) << "waited for a silent server";
    ASSERT_EQ(first_status, std::future_status::ready) << "waited for a connection";
    EXPECT_EQ(answered(listed.get()), XVFB_MONITORS) << "the last answer";
    EXPECT_EQ(first.get().state, RandrListing::State::not_answered);

    // The connection asked for while the server was paused ends, one way or the
    // other, once the server runs again; it is not retried before its time.
    bool still_opening = true;
    for (int i = 0; i < 100 && still_opening; ++i) {
        std::this_thread::sleep_for(50ms);
        still_opening = connecting.opening();
    }
    EXPECT_FALSE(still_opening);
    EXPECT_EQ(connecting.connections_opened(), 1u);
}

}  // namespace
}  // namespace vantrel
