// The engine's processes as the shell keeps them across engines: each new
// engine's roots replace the last one's, and the folder of its executables
// takes the place of the rule by name for the engines to come.
#include "shell/app/engine_roots.hpp"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace vantrel::shell
