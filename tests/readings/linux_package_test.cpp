// Who made a program on Linux: dpkg's lists read from a folder (the test's
// own, or the system's), the index built off the caller's thread and again
// when the folder changes, and the package of a running process.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "readings/dpkg_owner.hpp"
#include "readings/linux_child.hpp"
#include "watch/platform/linux/package_lists.hpp"
#include "watch/readings.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::LinuxChild;
using testing::owner_by_dpkg;

// A deadline 30 seconds ahead on the steady clock, long enough for the index built off the
// caller's thread to be ready. A deadline already past gives nullopt instead, as the deadline test
// below shows.
Clock::time_point soon() {
    return Clock::now() + std::chrono::seconds(30);
}

// A folder of the test's own beside the test programs, removed at the end.
struct PackageScratch {
    // mkdtemp replaces the six X's in place and creates the folder. On failure `path` stays empty,
    // which the tests check before they use it.
    PackageScratch() {
        std::string pattern =
            (fs::path(MEMORY_HOG_PATH).parent_path() / "packages-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    // The error_code overload of remove_all does not throw, so cleaning up after a failed
    // assertion cannot end the run.
    ~PackageScratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Not copyable, so two objects never remove the same folder.
    PackageScratch(const PackageScratch&) = delete;
    PackageScratch& operator=(const PackageScratch&) = delete;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next line of the test reads the folder. Binary mode keeps the "\n" line ends as written.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
    fs::path path;
};

// The lists the tests below read: two packages as dpkg writes them, and
// what is no list.
void write_lists(const PackageScratch& folder) {
    // Besides files, dpkg lists the folders a package creates ("/." and "/bin"). Only "/bin/dd" is
    // listed, yet "/usr/bin/dd" must also answer, through the merged folder "bin" given to
    // PackageLists.
    folder.write("coreutils.list", "/.\n/bin\n/bin/dd\n/usr/bin/env\n");
    // The package is named after the list's file name without ".list", architecture qualifier
    // included: "libc6:amd64".
    folder.write("libc6:amd64.list", "/usr/lib/x86_64-linux-gnu/libc.so.6\n");
    // Names a path but is not a ".list" file, so it must not count.
    folder.write("coreutils.md5sums", "d41d8cd98f00b204e9800998ecf8427e  usr/bin/md5\n");
    // Has no ".list" suffix; it is reached only through the symbolic link below.
    folder.write("outside", "/usr/bin/linked\n");
    // A folder whose name ends in ".list"; reading the folder must pass over it.
    fs::create_directory(folder.path / "folder.list");
    // A link ending in ".list" to a file with a path in it; the test expects that path to stay
    // unknown.
    fs::create_symlink(folder.path / "outside", folder.path / "linked.list");
}

TEST(PackageLists, ReadsEveryListOfTheFolderAndBuildsAgainWhenItChanges) {
    const PackageScratch folder;
    ASSERT_FALSE(folder.path.empty());
    write_lists(folder);
    // With "bin" as a merged folder, a path under /bin and the same path under /usr/bin answer
    // alike.
    PackageLists lists(folder.path.string(), {"bin"});
    EXPECT_EQ(lists.package_of("/usr/bin/dd", soon()), "coreutils");
    EXPECT_EQ(lists.package_of("/bin/dd", soon()), "coreutils");
    EXPECT_EQ(lists.package_of("/usr/bin/env", soon()), "coreutils");
    EXPECT_EQ(lists.package_of("/usr/lib/x86_64-linux-gnu/libc.so.6", soon()), "libc6:amd64");
    EXPECT_EQ(lists.package_of("/usr/bin/md5", soon()), "") << "an md5sums file is no list";
    EXPECT_EQ(lists.package_of("/usr/bin/linked", soon()), "") << "a link is no list";
    EXPECT_EQ(lists.package_of("/home/al/dd", soon()), "");

    // dpkg installs a package: its list appears, and the folder changes.
    folder.write("late.list", "/usr/bin/late\n");
    // Polls every 10 ms, up to 1000 tries (about 10 seconds), until the index rebuilt after the
    // folder changed knows the new list.
    std::optional<std::string> late;
    for (int tries = 0; tries < 1000 && late != "late"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        late = lists.package_of("/usr/bin/late", soon());
        // Meanwhile the index before answers.
        ASSERT_EQ(lists.package_of("/usr/bin/dd", soon()), "coreutils");
    }
    // nullopt here would mean no answer within the deadline; "" would mean a rebuilt index without
    // the new list.
    EXPECT_EQ(late, "late");
}

TEST(PackageLists, TheFirstQuestionWaitsForTheIndexOnlyUntilItsDeadline) {
    const PackageScratch folder;
    write_lists(folder);
    PackageLists lists(folder.path.string(), {"bin"});
    // A deadline already past: the index is not built yet, and nullopt (no answer) is distinct
    // from "" (no package).
    EXPECT_EQ(lists.package_of("/usr/bin/dd", Clock::now() - std::chrono::seconds(1)),
              std::nullopt);
    // The same question with a later deadline waits for the build and gets the answer.
    EXPECT_EQ(lists.package_of("/usr/bin/dd", soon()), "coreutils");
}

TEST(PackageLists, AFolderThatCannotBeReadKnowsNoPackage) {
    const PackageScratch folder;
    // The build of a missing folder ends with an empty index: the answer is "", never nullopt, and
    // stays so on the second question.
    PackageLists lists((folder.path / "no such folder").string(), {"bin"});
    EXPECT_EQ(lists.package_of("/usr/bin/dd", soon()), "");
    EXPECT_EQ(lists.package_of("/usr/bin/dd", soon()), "");
}

// Only links whose target is the usr folder of the same name count, relative or absolute. "lib"
// points to usr/lib32 and lib64 is a real folder, so neither counts. libx32 counts although
// usr/libx32 does not exist.
TEST(MergedUsr, IsEveryTopLevelFolderThatLinksIntoUsr) {
    const PackageScratch root;
    fs::create_directories(root.path / "usr" / "bin");
    fs::create_directories(root.path / "lib64");
    fs::create_symlink("usr/bin", root.path / "bin");
    fs::create_symlink("/usr/sbin", root.path / "sbin");
    fs::create_symlink("usr/lib32", root.path / "lib");  // somewhere else
    fs::create_symlink("usr/libx32", root.path / "libx32");
    EXPECT_EQ(merged_usr_folders(root.path.string()),
              (std::vector<std::string>{"bin", "sbin", "libx32"}));
    // A root that does not exist gives an empty list.
    EXPECT_TRUE(merged_usr_folders((root.path / "none").string()).empty());
}

// Reads the running process's origin by pid with the usual deadline and keeps only the package.
std::string package_of_process(const LinuxChild& child) {
    return read_origin(static_cast<std::uint32_t>(child.pid()), soon()).package;
}

// cat, which waits on its input until the test closes it.
TEST(LinuxOrigin, APackagedProgramHasItsPackageByEitherPathAndACopyNone) {
    // Skips where dpkg knows no owner of /bin/cat, or where /bin is not a link into /usr.
    const std::string owner = owner_by_dpkg("/bin/cat");
    if (owner.empty() || !fs::is_symlink("/bin")) {
        GTEST_SKIP() << "no dpkg here, or no merged /usr";
    }
    const PackageScratch folder;
    // Two byte-identical copies: "cat" stays, "gone" is deleted once it runs.
    for (const char* name : {"cat", "gone"}) {
        fs::copy_file("/usr/bin/cat", folder.path / name);
        fs::permissions(folder.path / name, fs::perms::owner_all);
    }
    // cat without arguments reads its standard input, the pipe that stays open until the child is
    // destroyed, so all four processes live through the readings.
    LinuxChild under_usr("/usr/bin/cat", {});
    LinuxChild under_bin("/bin/cat", {});
    LinuxChild copied((folder.path / "cat").string(), {});
    LinuxChild deleted((folder.path / "gone").string(), {});
    for (const LinuxChild* child : {&under_usr, &under_bin, &copied, &deleted}) {
        ASSERT_GT(child->pid(), 0);
    }
    // posix_spawn returns once the child runs its program.
    fs::remove(folder.path / "gone");

    // The same package whether the program was started as /usr/bin/cat or through the /bin link.
    EXPECT_EQ(package_of_process(under_usr), owner);
    EXPECT_EQ(package_of_process(under_bin), owner);
    // A copy gets no package although its content matches, and neither does the executable deleted
    // while it runs.
    EXPECT_EQ(package_of_process(copied), "");
    EXPECT_EQ(package_of_process(deleted), "");
    // The origin is settled, with no signer or signature on Linux.
    const ProgramOrigin origin = read_origin(static_cast<std::uint32_t>(under_usr.pid()), soon());
    EXPECT_TRUE(origin.settled);
    EXPECT_EQ(origin.signer, "");
    EXPECT_EQ(origin.signature, "");
    // Pid 0 gives a default-constructed origin.
    EXPECT_EQ(read_origin(0, soon()), ProgramOrigin{});
}

}  // namespace
}  // namespace vantrel
