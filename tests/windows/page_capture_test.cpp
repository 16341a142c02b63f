// The interview page's own microphone and camera on the Win32 host. WebView2
// tells no capture state, so the host tells the watch from its answers to
// the page's requests and from the end of each document; the stand-in
// engine, scripted in this process, asks and navigates, and the roots are
// wired as the program wires them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "shell/app/engine_roots.hpp"
#include "watch/engine_processes.hpp"

#include "windows/scripted_host.hpp"

namespace vantrel::testing {
namespace {

const std::string OWN = START_URL;
const std::string END_STEP = "download https://end.example/";

// What the roots say of the page's capture.
std::string page_capture_line(const EngineProcesses& engine) {
    return "page-capture audio " + std::to_string(engine.page_records_audio ? 1 : 0) + " camera " +
           std::to_string(engine.page_uses_camera ? 1 : 0) + " starts " +
           std::to_string(engine.page_audio_starts) + " " +
           std::to_string(engine.page_camera_starts);
}

struct CaptureRun {
    // The steps, the host's answers and reloads, and what the roots said
    // after each change the host told them, in the order of the log.
    std::vector<std::string> told;
    EngineProcesses last;
    bool done = false;
};

// Each change the host tells goes into the engine's log, so that the log
// shows it among the steps that caused it.
CaptureRun run_with_roots(const std::string& script, const char* answer) {
    auto roots = std::make_shared<shell::EngineRoots>(EngineProcesses{});
    RunHooks hooks;
    hooks.page = [roots](shell::Host&, shell::PageSetup& page) {
        page.page_capture = [roots](bool records_audio, bool uses_camera) {
            roots->set_page_capture(records_audio, uses_camera);
            add_to_engine_log(page_capture_line(roots->current()));
        };
    };
    _putenv_s("VANTREL_TEST_PERMISSION_ANSWER", answer);
    const ScriptedRun run = run_scripted(
        script + "wait 200\n" + END_STEP + "\n",
        [](const auto& log) {
            return !lines_starting(log, "download-cancelled https://end.example/").empty();
        },
        std::chrono::seconds(20), hooks);
    _putenv_s("VANTREL_TEST_PERMISSION_ANSWER", "");
    CaptureRun result;
    result.done = run.done;
    result.last = roots->current();
    for (const LogLine& line : run.log) {
        for (const char* start : {"step ", "permission-answer ", "page-capture ", "reload"}) {
            if (line.what.rfind(start, 0) == 0) {
                result.told.push_back(line.what);
            }
        }
    }
    return result;
}

// The page counts as capturing a device from the host's allowing it until
// its document goes: a navigation, a lost page process (the reload's new
// document then finds nothing granted), a lost browser process. A grant
// answered after its document had gone, and requests refused, start nothing.
TEST(Win32HostPageCapture, AGrantCountsUntilItsDocumentGoes) {
    const std::string next = OWN + "next";
    const std::string room = OWN + "room";
    const std::string script =
        // The person is asked once, from the queue: the navigation comes
        // first, and the first request's answer finds its document gone.
        "permission microphone top " + OWN + "\nnavigated " + next +
        "\npermission microphone top " + next + "\nwait 300\npermission camera frame " + next +
        "\npermission geolocation top " + next + "\npermission camera top " + next +
        "\nnavigated " + room + "\npermission camera top " + room +
        "\npage-process-failed\nwait 2000\npermission microphone top " + room +
        "\nbrowser-process-failed\n";
    const CaptureRun run = run_with_roots(script, "allow");
    ASSERT_TRUE(run.done) << "the script did not end";
    const std::vector<std::string> wanted = {
        "step permission microphone top " + OWN,
        "step navigated " + next,
        "step permission microphone top " + next,
        "permission-answer microphone top " + OWN + " allow",
        "page-capture audio 1 camera 0 starts 1 0",
        "permission-answer microphone top " + next + " allow",
        "step permission camera frame " + next,
        "permission-answer camera frame " + next + " deny",
        "step permission geolocation top " + next,
        "permission-answer geolocation top " + next + " deny",
        "step permission camera top " + next,
        "page-capture audio 1 camera 1 starts 1 1",
        "permission-answer camera top " + next + " allow",
        "step navigated " + room,
        "page-capture audio 0 camera 0 starts 1 1",
        "step permission camera top " + room,
        "page-capture audio 0 camera 1 starts 1 2",
        "permission-answer camera top " + room + " allow",
        "step page-process-failed",
        "page-capture audio 0 camera 0 starts 1 2",
        "reload",
        "step permission microphone top " + room,
        "page-capture audio 1 camera 0 starts 2 2",
        "permission-answer microphone top " + room + " allow",
        "step browser-process-failed",
        "page-capture audio 0 camera 0 starts 2 2",
        "step " + END_STEP,
    };
    EXPECT_EQ(run.told, wanted);
    EXPECT_FALSE(run.last.page_records_audio);
    EXPECT_FALSE(run.last.page_uses_camera);
}

TEST(Win32HostPageCapture, ThePersonsNoStartsNothing) {
    const std::string script = "permission microphone top " + OWN + "\npermission camera top " +
                               OWN + "\nwait 300\npermission microphone top " + OWN +
                               "\nnavigated " + OWN + "next\n";
    const CaptureRun run = run_with_roots(script, "deny");
    ASSERT_TRUE(run.done) << "the script did not end";
    for (const std::string& line : run.told) {
        EXPECT_NE(line.rfind("page-capture", 0), 0u) << "told after a refusal: " << line;
    }
    EXPECT_EQ(page_capture_line(run.last), "page-capture audio 0 camera 0 starts 0 0");
    std::size_t denied = 0;
    for (const std::string& line : run.told) {
        denied += line.rfind("permission-answer ", 0) == 0 && line.ends_with(" deny") ? 1 : 0;
    }
    EXPECT_EQ(denied, 3u) << "not every request was answered";
}

}  // namespace
}  // namespace vantrel::testing
