// The console watcher against an X server of the test's own that ends mid-run.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "readings/own_xvfb.hpp"
#include "watch/json.hpp"

extern char** environ;

namespace vantrel {
namespace {

using testing::DisplayVariable;
using testing::OwnXvfb;

// Reads one line from a pipe; nothing at its end.
std::optional<std::string> read_line(FILE* stream) {
    std::string line;
    for (int c; (c = std::fgetc(stream)) != EOF;) {
        if (c == '\n') {
            return line;
        }
        line += static_cast<char>(c);
    }
    return line.empty() ? std::nullopt : std::optional(line);
}

// A display that has answered keeps its monitors' names when its server goes:
// the scans go on, report nothing, and the output stays JSON.
TEST(VantrelWatchDisplay, ServerEndingMidRunChangesNoDisplayAndTheOutputStaysJson) {
    OwnXvfb xvfb;
    if (xvfb.display().empty()) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    DisplayVariable display(xvfb.display().c_str());
    int out[2];
    int err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> storage{std::string(TEST_PROGRAMS_DIR) + "/vantrel-watch",
                                     "--interval-ms", "100", "--scans", "30"};
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t watch = -1;
    ASSERT_EQ(::posix_spawn(&watch, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    FILE* stdout_of_watch = ::fdopen(out[0], "r");
    FILE* stderr_of_watch = ::fdopen(err[0], "r");

    // The second scan has compared against the baseline's X monitors.
    bool compared = false;
    while (std::optional<std::string> line = read_line(stderr_of_watch)) {
        if (*line == "vantrel-watch: scan 2 done") {
            compared = true;
            break;
        }
    }
    xvfb.stop();

    std::vector<Json> alerts;
    std::vector<std::string> not_json;
    while (std::optional<std::string> line = read_line(stdout_of_watch)) {
        const Json event = Json::parse(*line, nullptr, /*allow_exceptions=*/false);
        if (event.is_discarded() || !event.is_object() || !event.contains("event")) {
            not_json.push_back(*line);
        } else if (event["event"] == "monitor-alert") {
            alerts.push_back(event["payload"]);
        }
    }
    std::fclose(stdout_of_watch);
    // Every scan ran, the ones after the server's end too.
    bool last_scan = false;
    while (std::optional<std::string> line = read_line(stderr_of_watch)) {
        last_scan = last_scan || *line == "vantrel-watch: scan 30 done";
    }
    std::fclose(stderr_of_watch);
    int status = 0;
    ::waitpid(watch, &status, 0);

    ASSERT_TRUE(compared);
    EXPECT_TRUE(last_scan);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(not_json, std::vector<std::string>{});
    std::vector<std::string> alert_texts;
    for (const Json& alert : alerts) {
        alert_texts.push_back(alert.dump());
    }
    EXPECT_EQ(alert_texts, std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel
