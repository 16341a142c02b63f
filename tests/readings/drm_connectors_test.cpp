/*
 * Tests list_enabled_drm_connectors against a throwaway tree shaped like /sys/class/drm. SetUp
 * makes a fresh temporary folder with mkdtemp, connector writes each entry's status and enabled
 * files, and TearDown deletes the whole tree. The tests check which entries count (both files
 * present, holding exactly "connected" and "enabled"), that names come back sorted, and that a
 * missing root or one that is a plain file lists nothing.
 */
#include "watch/platform/linux/drm_connectors.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// A throwaway /sys/class/drm of the test's own making.
class DrmTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vantrel-drm-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so pattern.data() must be writable and the made
        // folder's name is read back from pattern; on failure the test stops before writing
        // anything.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps remove_all from throwing during teardown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // A connector directory with the given file texts; nothing means no such file.
    void connector(const std::string& name, std::optional<std::string> status,
                   std::optional<std::string> enabled) {
        fs::create_directories(root_ / name);
        if (status) {
            std::ofstream(root_ / name / "status") << *status;
        }
        if (enabled) {
            std::ofstream(root_ / name / "enabled") << *enabled;
        }
    }

    std::vector<std::string> list() const { return list_enabled_drm_connectors(root_.c_str()); }

    fs::path root_;
};

// card1-HDMI-A-1 is created first yet expected second, so the listing sorts by name; the card,
// renderD128 and the plain version file lack both files and drop out.
TEST_F(DrmTree, ListsConnectedAndEnabledConnectorsSorted) {
    connector("card1-HDMI-A-1", "connected\n", "enabled\n");
    connector("card0-eDP-1", "connected\n", "enabled\n");
    connector("card0-DP-1", "disconnected\n", "disabled\n");
    connector("card0-DP-2", "connected\n", "disabled\n");  // plugged in but switched off
    connector("card0-DP-3", "unknown\n", "enabled\n");
    connector("card0-DP-4", "connected\n", std::nullopt);  // no enabled file
    connector("card0-DP-5", std::nullopt, "enabled\n");    // no status file
    connector("card0", std::nullopt, std::nullopt);        // the card itself
    connector("renderD128", std::nullopt, std::nullopt);
    std::ofstream(root_ / "version") << "drm 1.1.0 20060810\n";
    EXPECT_EQ(list(), (std::vector<std::string>{"card0-eDP-1", "card1-HDMI-A-1"}));
}

// Case and a leading space both reject an entry, and empty files reject card0-E.
TEST_F(DrmTree, ReadsTheWordsExactly) {
    connector("card0-A", "connected", "enabled");        // no line end is fine
    connector("card0-B", "connected\n\n", "enabled\n");  // anything else is not
    connector("card0-C", "Connected\n", "enabled\n");
    connector("card0-D", "connected\n", " enabled\n");
    connector("card0-E", "", "");
    EXPECT_EQ(list(), (std::vector<std::string>{"card0-A"}));
}

TEST_F(DrmTree, AnEmptyOrMissingTreeListsNothing) {
    EXPECT_TRUE(list().empty());
    EXPECT_TRUE(list_enabled_drm_connectors((root_ / "missing").c_str()).empty());
    std::ofstream(root_ / "plain-file") << "x";
    EXPECT_TRUE(list_enabled_drm_connectors((root_ / "plain-file").c_str()).empty());
}

// Repeated calls on an unchanged tree must return the same four names in the same order.
TEST_F(DrmTree, TwoCallsAgree) {
    for (const char* name : {"card0-DP-1", "card0-DP-2", "card0-HDMI-A-1", "card1-eDP-1"}) {
        connector(name, "connected\n", "enabled\n");
    }
    const std::vector<std::string> first = list();
    EXPECT_EQ(first.size(), 4u);
    EXPECT_EQ(list(), first);
}

}  // namespace
}  // namespace vantrel
