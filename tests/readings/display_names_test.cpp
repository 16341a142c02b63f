// Scans whose display list comes from a real X server of the test's own that
// is slow or silent at times: the displays keep their names, so no scan
// reports a change that did not happen. The kernel's connectors are a fixture
// with one screen, named the way DRM names it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "readings/own_xvfb.hpp"
#include "support/fake_machine.hpp"
#include "watch/platform/linux/display_list.hpp"
#include "watch/scan.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::DisplayVariable;
using testing::FakeMachine;
using testing::OwnXvfb;
using testing::XVFB_MONITORS;
using namespace std::chrono_literals;

// A /sys/class/drm holding one connected, enabled connector.
struct DrmWithOneScreen {
    DrmWithOneScreen() {
        std::string pattern = (fs::temp_directory_path() / "vantrel-drm-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            root = pattern;
            fs::create_directories(root / "card0-Virtual-1");
            std::ofstream(root / "card0-Virtual-1" / "status") << "connected\n";
            std::ofstream(root / "card0-Virtual-1" / "enabled") << "enabled\n";
        }
    }
    ~DrmWithOneScreen() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

class DisplayNames : public ::testing::Test {
  protected:
    void SetUp() override {
        if (xvfb.display().empty()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        ASSERT_FALSE(drm.root.empty());
        display.emplace(xvfb.display().c_str());
        machine = fake.machine();
        machine.list_attached_displays = [this] {
            return list_displays_with(connection, drm.root.c_str());
        };
    }

    // The display changes of one scan, as "action name".
    std::vector<std::string> scan() {
        std::vector<std::string> changes;
        for (const MonitorChange& change : run_scan(state, machine).monitor_changes) {
            changes.push_back(change.action + " " + change.monitor_name);
        }
        return changes;
    }

    // Waits until the connection asked for while the server was paused has ended.
    bool connection_settled() const {
        for (int i = 0; i < 100 && connection.opening(); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return !connection.opening();
    }

    OwnXvfb xvfb;
    DrmWithOneScreen drm;
    std::optional<DisplayVariable> display;
    RandrConnection connection{0ms};  // tries again at every listing
    FakeMachine fake;
    Machine machine;
    WatchState state;
};

// The server is asked only after it has told of a change: here its output
// becomes the primary one, which renames nothing, and the server stops before
// it is asked.
TEST_F(DisplayNames, AListingThatTimesOutFollowedByANormalOneChangesNothing) {
    ASSERT_EQ(scan(), std::vector<std::string>{});  // the baseline
    ASSERT_EQ(state.known_monitors, XVFB_MONITORS);

    ASSERT_TRUE(xvfb.xrandr({"--output", "screen", "--primary"}));
    std::this_thread::sleep_for(100ms);  // its notices reach the connection
    const std::uint64_t asked = connection.queries();
    xvfb.pause();
    auto late = std::async(std::launch::async, [this] { return scan(); });
    const std::future_status status = late.wait_for(5s);
    xvfb.resume();
    ASSERT_EQ(status, std::future_status::ready) << "the scan waited for a silent server";
    EXPECT_EQ(late.get(), std::vector<std::string>{}) << "a late listing";
    EXPECT_EQ(connection.queries(), asked + 1) << "the server was asked";

    EXPECT_EQ(scan(), std::vector<std::string>{}) << "the normal listing after it";
    EXPECT_EQ(connection.connections_opened(), 2u) << "the silent connection was replaced";
    EXPECT_EQ(state.known_monitors, XVFB_MONITORS);
}

TEST_F(DisplayNames, ASlowFirstConnectChangesNothingAtTheNextScan) {
    xvfb.pause();
    auto first = std::async(std::launch::async, [this] { return scan(); });
    const std::future_status status = first.wait_for(5s);
    xvfb.resume();
    ASSERT_EQ(status, std::future_status::ready) << "the scan waited for the connection";
    EXPECT_EQ(first.get(), std::vector<std::string>{});
    EXPECT_FALSE(state.monitor_baseline_taken) << "nothing known to take as the baseline";
    ASSERT_TRUE(connection_settled());

    EXPECT_EQ(scan(), std::vector<std::string>{}) << "the scan after the slow connect";
    EXPECT_EQ(state.known_monitors, XVFB_MONITORS);
    EXPECT_EQ(scan(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel
