// The console watcher's machine record: written once the baseline has read it,
// then a machine-alert for each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/child_process.hpp"
#include "watch/json.hpp"
#if defined(_WIN32)
#include "readings/windows_cameras.hpp"
#endif

namespace vantrel {
namespace {

using testing::ChildProcess;
using testing::start_child;

// The next event line about the machine; progress lines are skipped unless
// `stop_at` is one. Findings are skipped too: the builds and tests that run
// beside this one start heavy processes at any time.
std::optional<Json> next_event(ChildProcess& watch, const std::string& stop_at = "") {
    while (std::optional<std::string> line = watch.read_line()) {
        if (!line->empty() && line->front() == '{') {
            Json event = Json::parse(*line);
            if (event.value("event", "") == "suspicious-process") {
                continue;
            }
            return event;
        }
        if (!stop_at.empty() && *line == stop_at) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void expect_record_form(const Json& record) {
    ASSERT_TRUE(record.is_object());
    std::vector<std::string> keys;
    for (auto entry = record.begin(); entry != record.end(); ++entry) {
        keys.push_back(entry.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"cameras", "microphones", "remote_session",
                                              "unattributed_recordings"}));
    for (const char* devices : {"cameras", "microphones"}) {
        ASSERT_TRUE(record[devices].is_array());
        for (const Json& device : record[devices]) {
            ASSERT_EQ(device.size(), 2u);
            EXPECT_TRUE(device["name"].is_string());
            EXPECT_TRUE(device["virtual"].is_boolean());
        }
    }
    EXPECT_EQ(record["remote_session"], false) << "a local session here";
    EXPECT_TRUE(record["unattributed_recordings"].is_number_unsigned());
}

TEST(VantrelWatchMachine, OnceWritesTheRecordBeforeTheBaselineIsDone) {
    auto watch = start_child("vantrel-watch", {"--once", "--interval-ms", "200"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0);
    std::optional<Json> first = next_event(*watch, "vantrel-watch: scan 1 (baseline) done");
    ASSERT_TRUE(first) << "no event before the baseline's progress line";
    EXPECT_EQ(first->dump(), Json({{"event", "machine"}, {"payload", (*first)["payload"]}}).dump());
    expect_record_form((*first)["payload"]);
    // Nothing changed: no alert at the second scan, and no second record.
    EXPECT_FALSE(next_event(*watch));
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
}

#if defined(_WIN32)
using testing::RegisteredCamera;
using testing::USB_DEVICE_PATH;

Json camera(const char* name, bool is_virtual) {
    return Json{{"name", name}, {"virtual", is_virtual}};
}

std::size_t count_of(const Json& record, const Json& item) {
    return static_cast<std::size_t>(
        std::count(record["cameras"].begin(), record["cameras"].end(), item));
}

// A virtual camera (a filter with no device path) and a USB one are in the
// first record; a second virtual camera registered while the watcher runs
// gives one machine-alert with all three, at the first reading 9 s or more
// after the baseline's.
TEST(VantrelWatchMachine, ACameraRegisteredWhileItRunsGivesOneAlert) {
    const Json first_virtual = camera("Vantrel Watch Virtual Camera", true);
    const Json usb = camera("Vantrel Watch USB Camera", false);
    const Json second_virtual = camera("Vantrel Watch Second Virtual Camera", true);
    RegisteredCamera virtual_camera(L"{5C2CD55C-92AD-4999-8666-912BD3E70011}",
                                    L"Vantrel Watch Virtual Camera");
    RegisteredCamera usb_camera(L"{5C2CD55C-92AD-4999-8666-912BD3E70012}",
                                L"Vantrel Watch USB Camera", USB_DEVICE_PATH);
    ASSERT_TRUE(virtual_camera.registered() && usb_camera.registered());

    auto watch = start_child("vantrel-watch", {"--interval-ms", "1000", "--scans", "12"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0);
    std::optional<Json> first = next_event(*watch);
    ASSERT_TRUE(first);
    ASSERT_EQ((*first)["event"], "machine");
    expect_record_form((*first)["payload"]);
    EXPECT_EQ(count_of((*first)["payload"], first_virtual), 1u);
    EXPECT_EQ(count_of((*first)["payload"], usb), 1u);
    const std::size_t before = (*first)["payload"]["cameras"].size();
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 2 done"));

    std::optional<RegisteredCamera> second;
    second.emplace(L"{5C2CD55C-92AD-4999-8666-912BD3E70013}",
                   L"Vantrel Watch Second Virtual Camera");
    ASSERT_TRUE(second->registered());

    std::vector<Json> alerts;
    while (std::optional<Json> event = next_event(*watch)) {
        ASSERT_EQ((*event)["event"], "machine-alert") << event->dump();
        alerts.push_back((*event)["payload"]);
    }
    ASSERT_EQ(alerts.size(), 1u) << "one alert for one change over the remaining scans";
    const Json& alert = alerts.front();
    ASSERT_EQ(alert.size(), 5u);
    EXPECT_EQ(std::prev(alert.end()).key(), "timestamp");
    EXPECT_TRUE(alert["timestamp"].is_number_unsigned());
    EXPECT_EQ(alert["cameras"].size(), before + 1);
    EXPECT_EQ(count_of(alert, first_virtual), 1u);
    EXPECT_EQ(count_of(alert, usb), 1u);
    EXPECT_EQ(count_of(alert, second_virtual), 1u);
    EXPECT_EQ(alert["remote_session"], false);
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
}
#endif

}  // namespace
}  // namespace vantrel
