// The console watcher names the program of each finding (Windows, under
// Wine): the versioned hog (the memory hog with a version record of its own),
// copied under other names after the baseline, beside the tests and inside
// the person's profile; and who vouches for it, signed by the tests' own
// certificate (tests/windows/sign_programs.sh), altered after signing, and
// unsigned.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "readings/copied_hog.hpp"
#include "tools/child_process.hpp"
#include "tools/watch_lines.hpp"
#include "watch/json.hpp"

namespace vantrel {
namespace {

using testing::beside_this_program;
using testing::ChildProcess;
using testing::CopiedHog;
using testing::environment_value;
using testing::start_child;
using testing::suspicious_in;
using testing::utf8;
using testing::VERSIONED_HOG_COMPANY;
using testing::VERSIONED_HOG_DESCRIPTION;
using testing::VERSIONED_HOG_ORIGINAL_NAME;
using testing::VERSIONED_HOG_PRODUCT;
using testing::WindowsChild;

// What the versioned hog's record says, at `path`, as the watcher writes it,
// with who vouches for it.
Json versioned_hog_at(const std::string& path, const std::string& signer = "",
                      const std::string& signature = "none") {
    return Json{{"path", path},
                {"description", VERSIONED_HOG_DESCRIPTION},
                {"product", VERSIONED_HOG_PRODUCT},
                {"company", VERSIONED_HOG_COMPANY},
                {"original_name", VERSIONED_HOG_ORIGINAL_NAME},
                {"signer", signer},
                {"signature", signature},
                {"package", ""}};
}

// The program with the signature left out: a scan waits 250 ms at most for
// the check, so a first finding may come before it.
Json without_signature(Json program) {
    program.erase("signature");
    return program;
}

TEST(VantrelWatchProgram, NamesTheProgramOfARenamedProcessAndWritesTheProfileFromUserProfile) {
    const std::wstring profile = environment_value(L"USERPROFILE");
    ASSERT_FALSE(profile.empty());
    const std::wstring folder = L"vantrel-watch-" + std::to_wstring(GetCurrentProcessId());
    auto watch = start_child("vantrel-watch", {"--interval-ms", "400", "--scans", "40"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0u);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));

    // Copied and started after the baseline, as a renamed program would be.
    const CopiedHog beside(beside_this_program(L"svc_update.exe"));
    const CopiedHog in_profile(profile + L"\\" + folder + L"\\helper.exe",
                               profile + L"\\" + folder);
    ASSERT_TRUE(beside.copied);
    ASSERT_TRUE(in_profile.copied);
    WindowsChild renamed(beside.path, L"40");
    WindowsChild profiled(in_profile.path, L"40");
    ASSERT_NE(renamed.pid(), 0u);
    ASSERT_NE(profiled.pid(), 0u);
    ASSERT_TRUE(renamed.wait_for_line("ready"));
    ASSERT_TRUE(profiled.wait_for_line("ready"));

    std::map<std::uint64_t, Json> findings;
    while (findings.size() < 2) {
        std::optional<std::string> line = watch->read_line();
        ASSERT_TRUE(line) << "the watcher ended without reporting both copies";
        for (const Json& item : suspicious_in(*line)) {
            const auto pid = item["pid"].get<std::uint64_t>();
            if (pid == renamed.pid() || pid == profiled.pid()) {
                findings.emplace(pid, item);
            }
        }
    }
    const Json& renamed_finding = findings[renamed.pid()];
    EXPECT_EQ(renamed_finding["name"], "svc_update.exe");
    EXPECT_EQ(without_signature(renamed_finding["program"]),
              without_signature(versioned_hog_at(utf8(beside.path))));
    const Json& profiled_finding = findings[profiled.pid()];
    EXPECT_EQ(profiled_finding["name"], "helper.exe");
    EXPECT_EQ(
        without_signature(profiled_finding["program"]),
        without_signature(versioned_hog_at("%USERPROFILE%\\" + utf8(folder) + "\\helper.exe")));
    for (const Json* finding : {&renamed_finding, &profiled_finding}) {
        const std::string signature = (*finding)["program"]["signature"];
        EXPECT_TRUE(signature == "none" || signature == "") << signature;
    }
    // The member comes seventh, after the six a page already reads.
    ASSERT_EQ(renamed_finding.size(), 7u);
    EXPECT_EQ(std::prev(renamed_finding.end()).key(), "program");
}

// The program of the child's finding; null when the watcher ends first.
Json program_reported(ChildProcess& watch, const WindowsChild& child) {
    while (std::optional<std::string> line = watch.read_line()) {
        for (const Json& item : suspicious_in(*line)) {
            if (item["pid"] == child.pid()) {
                return item["program"];
            }
        }
    }
    return nullptr;
}

TEST(VantrelWatchProgram, SaysWhoSignedEachProgramAndWhetherItsSignatureHolds) {
    if (GetFileAttributesW(beside_this_program(L"signed_hog.exe").c_str()) ==
        INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no signed programs beside the tests (osslsigncode, openssl)";
    }
    auto watch = start_child("vantrel-watch", {"--interval-ms", "400", "--scans", "150"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0u);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));

    const struct {
        const wchar_t* file;
        Json expected;
    } cases[] = {
        {L"signed_hog.exe", versioned_hog_at("", "Mirovane Test Signer", "untrusted")},
        {L"altered_hog.exe", versioned_hog_at("", "Mirovane Test Signer", "invalid")},
        {L"unsigned_hog.exe", versioned_hog_at("", "", "none")},
    };
    for (const auto& c : cases) {
        const std::wstring path = beside_this_program(c.file);
        Json expected = c.expected;
        expected["path"] = utf8(path);
        // Each started after the baseline, as a heavy process. A check not
        // done within the scan's wait leaves the signature "" and answers the
        // next process of the same file.
        Json program;
        for (int tries = 0; tries < 5 && (program.is_null() || program["signature"] == "");
             ++tries) {
            WindowsChild hog(path, L"40");
            ASSERT_TRUE(hog.wait_for_line("ready"));
            program = program_reported(*watch, hog);
            ASSERT_FALSE(program.is_null()) << "the watcher ended without reporting " << utf8(path);
        }
        EXPECT_EQ(program, expected);
    }
}

// The watcher's last scan reports a process whose file takes longer to check
// than the scan waits (63 MiB, the whole file hashed: about half a second
// under Wine): the watcher ends while its worker is still hashing, and
// nothing of that ending may crash or hang.
TEST(VantrelWatchProgram, EndsWithStatusZeroWhileASignatureCheckStillRuns) {
    const std::wstring slow = beside_this_program(L"slow_signed_hog.exe");
    if (GetFileAttributesW(slow.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no signed programs beside the tests (osslsigncode, openssl)";
    }
    auto watch = start_child("vantrel-watch", {"--interval-ms", "2000", "--scans", "2"},
                             /*merge_stderr=*/true);
    ASSERT_GT(watch->pid(), 0u);
    ASSERT_TRUE(watch->wait_for_line("vantrel-watch: scan 1 (baseline) done"));
    WindowsChild hog(slow, L"40");
    ASSERT_TRUE(hog.wait_for_line("ready"));
    const Json program = program_reported(*watch, hog);
    ASSERT_FALSE(program.is_null()) << "the last scan did not report the hog";
    const std::string signature = program["signature"];
    EXPECT_TRUE(signature == "" || signature == "untrusted") << signature;
    EXPECT_EQ(testing::exit_code(*watch, 10'000), 0);
}

}  // namespace
}  // namespace vantrel
