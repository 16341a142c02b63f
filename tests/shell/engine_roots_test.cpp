// The engine's roots as the watch reads them: the page's own capture, each
// start counted, so that a use between two scans is not lost.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "shell/app/engine_roots.hpp"

namespace vantrel::shell {
namespace {

struct Told {
    bool audio;
    bool camera;
};

TEST(EngineRoots, CountsEachStartOfThePagesCaptureAndKeepsTheRoots) {
    EngineRoots roots("/usr/lib/helpers");
    roots.set_root_pids({200});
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
        EXPECT_EQ(now.root_pids, (std::vector<std::uint32_t>{200}));
        EXPECT_EQ(now.helper_folder, "/usr/lib/helpers");
    }
}

}  // namespace
}  // namespace vantrel::shell
