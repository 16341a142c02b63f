// The path-to-package index over dpkg's file lists, fed with list texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "watch/readings/package_index.hpp"

namespace vantrel {
namespace {

using namespace std::string_literals;

// Lists as dpkg writes them (coreutils still lists /bin, as in Debian 12).
const char* const COREUTILS =
    "/.\n/bin\n/bin/dd\n/bin/ls\n/usr\n/usr/bin\n/usr/bin/env\n"
    "/usr/share/doc/coreutils\n/usr/share/doc/coreutils/copyright\n";
const char* const PYTHON =
    "/.\n/usr\n/usr/bin\n/usr/bin/python3.11\n/usr/share/doc\n"
    "/usr/lib/python3.11/os.py";  // no line end at the end
const char* const LIBC = "/lib/x86_64-linux-gnu/libc.so.6\n/usr/lib/x86_64-linux-gnu/gconv\n";

PackageIndex merged_index() {
    PackageIndexBuilder builder({"bin", "sbin", "lib", "lib64"});
    builder.add_list("coreutils", COREUTILS);
    builder.add_list("libc6:amd64", LIBC);
    builder.add_list("python3.11-minimal", PYTHON);
    return std::move(builder).finish();
}

struct LookUp {
    std::string path;
    std::string package;
};

class PackageOfAPath : public ::testing::TestWithParam<LookUp> {};

TEST_P(PackageOfAPath, IsTheListThatHoldsItUnderEitherFormOfMergedUsr) {
    static const PackageIndex index = merged_index();
    EXPECT_EQ(index.package_of(GetParam().path), GetParam().package) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, PackageOfAPath,
                         ::testing::Values(
                             // Listed under /bin, found under both.
                             LookUp{"/bin/dd", "coreutils"}, LookUp{"/usr/bin/dd", "coreutils"},
                             // Listed under /usr, found under /bin too.
                             LookUp{"/usr/bin/python3.11", "python3.11-minimal"},
                             LookUp{"/bin/python3.11", "python3.11-minimal"},
                             LookUp{"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc6:amd64"},
                             LookUp{"/usr/lib/python3.11/os.py", "python3.11-minimal"},
                             // A folder in several lists: the first list's.
                             LookUp{"/usr/bin", "coreutils"}, LookUp{"/bin", "coreutils"},
                             LookUp{"/usr/share/doc/coreutils/copyright", "coreutils"},
                             // Not listed, or no file's path at all.
                             LookUp{"/home/al/dd", ""}, LookUp{"/tmp/bin/dd", ""},
                             LookUp{"/usr/bin/d", ""}, LookUp{"/usr/bin/ddd", ""},
                             LookUp{"/usr/bin/", ""}, LookUp{"usr/bin/dd", ""}, LookUp{"", ""},
                             LookUp{"/", ""}, LookUp{"/.", ""}, LookUp{"/bin/dd\0x"s, ""},
                             // Only whole folder names are merged: /binary is not /bin.
                             LookUp{"/binary/dd", ""}, LookUp{"/usr/binary/dd", ""}),
                         [](const auto& param_info) {
                             return "case" + std::to_string(param_info.index) + "_" +
                                    testing::case_name_of(param_info.param.path);
                         });

TEST(PackageIndex, WithoutMergedUsrEachFormIsItsOwnPath) {
    PackageIndexBuilder builder({});
    builder.add_list("coreutils", COREUTILS);
    const PackageIndex index = std::move(builder).finish();
    EXPECT_EQ(index.package_of("/bin/dd"), "coreutils");
    EXPECT_EQ(index.package_of("/usr/bin/dd"), "");
    EXPECT_EQ(index.package_of("/usr/bin/env"), "coreutils");
}

TEST(PackageIndex, SkipsWhatIsNoPathAndKeepsEachPathOnce) {
    PackageIndexBuilder builder({"bin"});
    builder.add_list("odd",
                     "\n\nrelative/x\n/usr/bin/x\r\n/usr/bin/a\0b\n/usr/bin/y\n/usr/bin/z/\n"s);
    builder.add_list("bad\0name"s, "/usr/bin/q\n");  // a name with a NUL is no package
    builder.add_list("later", "/usr/bin/y\n/bin/y\n/usr/bin/w\n");
    builder.add_list("empty", "");
    const PackageIndex index = std::move(builder).finish();
    EXPECT_EQ(index.package_of("/usr/bin/y"), "odd");
    EXPECT_EQ(index.package_of("/usr/bin/w"), "later");
    EXPECT_EQ(index.package_of("/usr/bin/x\r"), "odd");  // as listed, byte for byte
    EXPECT_EQ(index.package_of("/usr/bin/x"), "");
    EXPECT_EQ(index.package_of("/usr/bin/a"), "");
    EXPECT_EQ(index.package_of("/usr/bin/q"), "");
    EXPECT_EQ(index.package_of("relative/x"), "");
    EXPECT_EQ(index.paths(), 3u);  // x\r, y, w
}

TEST(PackageIndex, AnEmptyIndexKnowsNoPackage) {
    const PackageIndex none;
    EXPECT_EQ(none.package_of("/usr/bin/dd"), "");
    EXPECT_EQ(none.paths(), 0u);
    EXPECT_EQ(std::move(PackageIndexBuilder({"bin"})).finish().package_of("/bin/dd"), "");
}

TEST(PackageIndex, HoldsManyPathsInLittleMoreThanTheirNames) {
    // 100,000 paths in 1,000 folders of 1,000 lists, as on a real system.
    PackageIndexBuilder builder({"bin"});
    std::size_t text_bytes = 0;
    for (int list = 0; list < 1000; ++list) {
        std::string text;
        for (int file = 0; file < 100; ++file) {
            text += "/usr/lib/python3/dist-packages/package_" + std::to_string(list) +
                    "/module/file_" + std::to_string(file) + ".py\n";
        }
        text_bytes += text.size();
        builder.add_list("package-" + std::to_string(list), text);
    }
    const PackageIndex index = std::move(builder).finish();
    ASSERT_EQ(index.paths(), 100'000u);
    EXPECT_EQ(index.package_of("/usr/lib/python3/dist-packages/package_517/module/file_42.py"),
              "package-517");
    EXPECT_EQ(index.package_of("/usr/lib/python3/dist-packages/package_517/module/file_100.py"),
              "");
    // Each folder once: under half the lists' text, let alone a map of strings.
    EXPECT_LT(index.memory_bytes(), text_bytes / 2) << index.memory_bytes();
}

}  // namespace
}  // namespace vantrel
