/*
 * Tests RotatingLog, which appends text to a file under a byte cap. When an append would go past
 * the cap, the current file is moved to older_log_path, replacing any older one, and writing
 * starts afresh. A log whose folder cannot be made reports failure on each append.
 */
#include "watch/log_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so newlines are compared byte for byte; a file that is missing reads as empty.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RotatingLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder named after the test keeps tests apart; removing it first keeps an earlier
        // run's files from counting toward the cap.
        folder_ = fs::temp_directory_path() /
                  ("vantrel-log-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        path_ = folder_ / "state" / "vantrel.log";
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path path_;
};

TEST_F(RotatingLogTest, KeepsItsCapWithOneOlderFile) {
    struct Case {
        std::vector<std::string> appended;
        std::string current;
        std::string older;  // "-": no older file
    };
    // With cap 11: "12345\n" (6 bytes) plus "6789\n" (5) makes 11 and fits, while "67890\n" (6)
    // would make 12 and so moves the first file aside.
    const std::vector<Case> cases = {
        {{"one\n", "two\n"}, "one\ntwo\n", "-"},
        // Exactly at the cap still fits; one byte more moves the file aside.
        {{"12345\n", "6789\n"}, "12345\n6789\n", "-"},
        {{"12345\n", "67890\n"}, "67890\n", "12345\n"},
        // The older file holds only the file that filled up last.
        {{"aaaaaaa\n", "bbbbbbb\n", "ccccccc\n"}, "ccccccc\n", "bbbbbbb\n"},
        // A text longer than the cap keeps its first cap bytes, alone.
        {{"x\n", "0123456789abcdef\n"}, "0123456789a", "x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appended.back());
        // Each case starts with neither file present, which also shows the log creating its
        // "state" folder.
        fs::remove_all(folder_);
        RotatingLog log(path_, 11);
        for (const std::string& text : c.appended) {
            EXPECT_TRUE(log.append(text));
        }
        EXPECT_EQ(contents(path_), c.current);
        if (c.older == "-") {
            EXPECT_FALSE(fs::exists(older_log_path(path_)));
        } else {
            EXPECT_EQ(contents(older_log_path(path_)), c.older);
        }
    }
}

TEST_F(RotatingLogTest, AnEarlierRunsFileCountsTowardsTheCap) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << "earlier\n";
    // "earlier\n" (8 bytes) plus "now\n" (4) reaches the cap of 12 exactly; "later\n" would make
    // 18, so the whole 12 bytes move aside.
    RotatingLog log(path_, 12);
    ASSERT_TRUE(log.append("now\n"));
    EXPECT_EQ(contents(path_), "earlier\nnow\n");
    ASSERT_TRUE(log.append("later\n"));
    EXPECT_EQ(contents(path_), "later\n");
    EXPECT_EQ(contents(older_log_path(path_)), "earlier\nnow\n");
}

TEST_F(RotatingLogTest, AFolderThatCannotBeMadeFailsQuietly) {
    fs::create_directories(folder_);
    // A plain file named "state" stands where the folder must go, so the folder cannot be made and
    // each append returns false instead of throwing.
    std::ofstream(folder_ / "state", std::ios::binary) << "a file where the folder should be";
    RotatingLog log(path_, MAX_LOG_BYTES);
    EXPECT_FALSE(log.append("lost\n"));
    EXPECT_FALSE(log.append("lost again\n"));
}

}  // namespace
}  // namespace vantrel
