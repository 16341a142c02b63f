// The engine's processes as the shell keeps them across engines: each new
// engine's roots replace the last one's, and the folder of its executables
// takes the place of the rule by name for the engines to come. The page's
// own capture, each start counted, so that a use between two scans is not
// lost.
#include "shell/app/engine_roots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace vantrel::shell {
namespace {

const std::string RUNTIME = R"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0)";

TEST(EngineRoots, KeepTheLastKnownFolderAndDropTheNameOnceAFolderIsKnown) {
    EngineProcesses before;
    before.helper_file_name = "msedgewebview2.exe";
    before.paths = PathRules::windows;
    EngineRoots engine(before);
    EXPECT_TRUE(engine.current().roots.empty());
    EXPECT_EQ(engine.current().helper_file_name, "msedgewebview2.exe");

    // A browser process whose executable could not be read: the name stays.
    engine.set_roots({{200, 110}}, "");
    EXPECT_EQ(engine.current().roots, (std::vector<ProcessKey>{{200, 110}}));
    EXPECT_EQ(engine.current().helper_folder, "");
    EXPECT_EQ(engine.current().helper_file_name, "msedgewebview2.exe");

    engine.set_roots({{300, 150}}, RUNTIME);
    EXPECT_EQ(engine.current().roots, (std::vector<ProcessKey>{{300, 150}}));
    EXPECT_EQ(engine.current().helper_folder, RUNTIME);
    EXPECT_EQ(engine.current().helper_file_name, "");
    EXPECT_EQ(engine.current().paths, PathRules::windows);

    // The next engine's, whose folder could not be read: the last one stays.
    engine.set_roots({{400, std::nullopt}}, "");
    EXPECT_EQ(engine.current().roots, (std::vector<ProcessKey>{{400, std::nullopt}}));
    EXPECT_EQ(engine.current().helper_folder, RUNTIME);
    EXPECT_EQ(engine.current().helper_file_name, "");
}

struct Told {
    bool audio;
    bool camera;
};

TEST(EngineRoots, CountsEachStartOfThePagesCaptureAndKeepsTheRoots) {
    EngineProcesses before;
    before.helper_folder = "/usr/lib/helpers";
    EngineRoots roots(before);
    roots.set_roots({{200, 110}}, "");
    const std::vector<std::tuple<Told, bool, bool, std::uint64_t, std::uint64_t>> steps = {
        {{false, false}, false, false, 0, 0}, {{true, false}, true, false, 1, 0},
        {{true, false}, true, false, 1, 0},  // told again while recording: no new start
        {{true, true}, true, true, 1, 1},     {{false, true}, false, true, 1, 1},
        {{true, false}, true, false, 2, 1},   {{false, false}, false, false, 2, 1},
        {{false, true}, false, true, 2, 2},
    };
    for (const auto& [told, audio, camera, audio_starts, camera_starts] : steps) {
        roots.set_page_capture(told.audio, told.camera);
        const EngineProcesses now = roots.current();
        EXPECT_EQ(now.page_records_audio, audio);
        EXPECT_EQ(now.page_uses_camera, camera);
        EXPECT_EQ(now.page_audio_starts, audio_starts);
        EXPECT_EQ(now.page_camera_starts, camera_starts);
        EXPECT_EQ(now.roots, (std::vector<ProcessKey>{{200, 110}}));
        EXPECT_EQ(now.helper_folder, "/usr/lib/helpers");
    }
}

}  // namespace
}  // namespace vantrel::shell
