// The console watcher names the Debian package of each finding's program
// (Linux): dd, which holds its 40 MiB block while it waits to write it to a
// pipe that nobody reads, started after the baseline by its path under
// /usr, by its path through /bin, and as a copy in the test's folder.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readings/dpkg_owner.hpp"
#include "tools/child_process.hpp"
#include "tools/watch_lines.hpp"
#include "watch/json.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::owner_by_dpkg;
using testing::start_child;
using testing::suspicious_in;

std::unique_ptr<ChildProcess> start_dd(const std::string& program) {
    return std::make_unique<ChildProcess>(
        program, std::vector<std::string>{"if=/dev/zero", "bs=40M", "count=1", "status=none"});
}

// The program of each child's finding, by pid; fewer when the watcher ends
// before reporting them all.
std::map<std::uint64_t, Json> programs_reported(ChildProcess& watch,
                                                const std::vector<const ChildProcess*>& children) {
    std::map<std::uint64_t, Json> programs;
    while (programs.size() < children.size()) {
        std::optional<std::string> line = watch.read_line();
        if (!line) {
            break;
        }
        for (const Json& item : suspicious_in(*line)) {
            for (const ChildProcess* child : children) {
                if (item["pid"] == static_cast<std::uint64_t>(child->pid())) {
                    programs.emplace(child->pid(), item["program"]);
                }
            }
        }
    }
    return programs;
}

TEST(VantrelWatchPackage, NamesThePackageOfAPackagedProgramByEitherPathAndNoneForACopy) {
    const std::string owner = owner_by_dpkg("/bin/dd");
    if (owner.empty() || !fs::is_symlink("/bin")) {
        GTEST_SKIP() << "no dpkg here, or no merged /usr";
    }
    const fs::path folder = fs::path(TEST_PROGRAMS_DIR) / ("dd-copy-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file("/usr/bin/dd", folder / "dd", fs::copy_options::overwrite_existing);
    fs::permissions(folder / "dd", fs::perms::owner_all);

    auto watch = start_child("vantrel-watch", {"--interval-ms", "300", "--scans", "100"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));

    // The first finding builds the index, and may be reported before it is
    // built (a scan waits 250 ms at most): until one names its package, each
    // dd is another process of the same file.
    Json first;
    for (int tries = 0; tries < 5 && (first.is_null() || first["package"] == ""); ++tries) {
        auto dd = start_dd("/usr/bin/dd");
        std::map<std::uint64_t, Json> found = programs_reported(*watch, {dd.get()});
        ASSERT_EQ(found.size(), 1u) << "the watcher ended without reporting dd";
        first = found.begin()->second;
    }
    EXPECT_EQ(first["path"], "/usr/bin/dd");
    EXPECT_EQ(first["package"], owner);
    EXPECT_EQ(first["signer"], "");
    EXPECT_EQ(first["signature"], "");

    // The index is built now: the answers below are its own.
    auto through_bin = start_dd("/bin/dd");
    auto copied = start_dd((folder / "dd").string());
    std::map<std::uint64_t, Json> found =
        programs_reported(*watch, {through_bin.get(), copied.get()});
    ASSERT_EQ(found.size(), 2u) << "the watcher ended without reporting both";
    EXPECT_EQ(found[through_bin->pid()]["path"], "/usr/bin/dd");
    EXPECT_EQ(found[through_bin->pid()]["package"], owner);
    EXPECT_TRUE(found[copied->pid()]["path"].get<std::string>().ends_with("/dd"));
    EXPECT_EQ(found[copied->pid()]["package"], "");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vantrel
