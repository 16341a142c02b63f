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
