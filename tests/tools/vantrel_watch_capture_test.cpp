// The console watcher on a sound server of the test's own: a recorder
// started before the watch is reported once, with its program, and a stream
// that claims a process that does not exist is counted in the record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "readings/own_sound_server.hpp"
#include "tools/child_process.hpp"
#include "tools/watch_lines.hpp"
#include "watch/json.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

TEST(VantrelWatchCapture, ReportsARecorderOnceAndCountsAClaimOfNoProcess) {
    const fs::path folder =
        fs::temp_directory_path() / ("vantrel-watch-capture-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::optional<testing::OwnSoundServer> server;
    server.emplace(folder);  // PULSE_SERVER names it for the watcher too
    ASSERT_GT(server->pid(), 0);
    std::optional<testing::Recorder> recorder;
    recorder.emplace("speakers.monitor");
    std::optional<testing::Recorder> nobody;
    nobody.emplace("cable", "4194304");
    ASSERT_TRUE(server->wait_for_recording_streams(2)) << "both streams before the watch";

    // The record is read at the first scan and again once 9 s have passed by
    // the clock: 34 scans, 33 intervals of at least 300 ms after the first,
    // reach the second reading however late the scans come, which a loaded
    // machine needs when the first missed the server's first answer.
    auto watch = testing::start_child("vantrel-watch", {"--interval-ms", "300", "--scans", "34"});
    ASSERT_GT(watch->pid(), 0);
    std::optional<Json> machine;
    std::vector<Json> heard;
    while (std::optional<std::string> line = watch->read_line()) {
        if (line->empty() || line->front() != '{') {
            continue;
        }
        const Json event = Json::parse(*line);
        // The record as the watch last saw it: the first reading waits only a
        // moment for the server, which a loaded machine may not meet; the
        // second is then a machine-alert.
        if (event["event"] == "machine" || event["event"] == "machine-alert") {
            machine = event["payload"];
        }
        for (const Json& found : testing::suspicious_in(*line)) {
            if (found["pid"] == recorder->pid()) {
                heard.push_back(found);
            }
        }
    }
    ASSERT_TRUE(machine);
    EXPECT_EQ(to_compact_text((*machine)["microphones"]),
              R"([{"name":"Null Input","virtual":true}])");
    EXPECT_EQ((*machine)["unattributed_recordings"], 1);
    ASSERT_EQ(heard.size(), 1u) << "once over the scans";
    EXPECT_EQ(heard[0]["reason"], "recording_audio");
    EXPECT_EQ(heard[0]["program"]["path"], "/usr/bin/pacat");
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
    recorder.reset();
    nobody.reset();
    server.reset();
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vantrel
