#include "watch/readings/display_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// One scripted device: its state bits and its name field as the system fills it.
struct Device {
    std::uint32_t state_flags;
    std::u16string name;  // copied without a NUL; may fill all 32 units
};

// Replays `devices` as the system would, and records what each call was handed.
struct ScriptedDevices {
    explicit ScriptedDevices(std::vector<Device> scripted) : devices(std::move(scripted)) {}

    std::vector<Device> devices;
    std::vector<std::uint32_t> asked;
    bool every_record_was_clear = true;

    bool operator()(std::uint32_t index, DisplayDeviceRecord& record) {
        asked.push_back(index);
        every_record_was_clear =
            every_record_was_clear && record.state_flags == 0 &&
            std::all_of(std::begin(record.device_name), std::end(record.device_name),
                        [](char16_t unit) { return unit == 0; });
        if (index >= devices.size()) {
            return false;
        }
        record.state_flags = devices[index].state_flags;
        std::copy(devices[index].name.begin(), devices[index].name.end(), record.device_name);
        return true;
    }
};

std::vector<std::string> collect(ScriptedDevices& script) {
    return collect_attached_displays(
        [&](std::uint32_t index, DisplayDeviceRecord& record) { return script(index, record); });
}

TEST(CollectAttachedDisplays, KeepsAttachedDevicesInOrderAndStopsAtTheFirstFailure) {
    ScriptedDevices script({
        {0x5, u"\\\\.\\DISPLAY1"},
        {0x0, u"\\\\.\\DISPLAY2"},  // detached: skipped
        {0x4, u"\\\\.\\DISPLAY3"},  // the primary bit alone is not attached
        {0x1, u"\\\\.\\DISPLAY4"},  // still listed after the skipped ones
    });
    EXPECT_EQ(collect(script), (std::vector<std::string>{"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY4"}));
    EXPECT_EQ(script.asked, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(CollectAttachedDisplays, HandsOverACleanRecordForEveryCall) {
    // A long name first, then a short one: leftovers of the first would show in the second.
    ScriptedDevices script({{0x1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {0x1, u"AB"}});
    EXPECT_EQ(collect(script), (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "AB"}));
    EXPECT_TRUE(script.every_record_was_clear);
}

TEST(CollectAttachedDisplays, EdgeCasesOfTheList) {
    const std::u16string full(32, u'x');
    struct Case {
        const char* what;
        std::vector<Device> devices;
        std::vector<std::string> names;
    } cases[] = {
        {"no devices", {}, {}},
        {"all detached", {{0x0, u"A"}, {0x8, u"B"}}, {}},
        {"a name that fills all 32 units", {{0x1, full}}, {std::string(32, 'x')}},
        {"an empty name still counts", {{0x1, u""}, {0x1, u"B"}}, {"", "B"}},
        {"names are not lower-cased or trimmed", {{0x1, u" Dell U2720Q "}}, {" Dell U2720Q "}},
        {"an unpaired surrogate", {{0x1, u"A\xD800Z"}}, {"A\xEF\xBF\xBDZ"}},
        {"a pair outside the basic plane", {{0x1, u"\xD83D\xDDA5"}}, {"\xF0\x9F\x96\xA5"}},
    };
    for (const Case& c : cases) {
        ScriptedDevices script(c.devices);
        EXPECT_EQ(collect(script), c.names) << c.what;
    }
}

}  // namespace
}  // namespace vantrel
