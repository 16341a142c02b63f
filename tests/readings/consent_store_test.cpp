/*
 * Tests reading a consent store given as registry entries. consent_paths_in_use picks the entries
 * whose start and stop values mark use right now and turns their UTF-16 names, with '#' for each
 * backslash, into backslash UTF-8 paths. consent_path_names matches such a path to a process image
 * path, and consent_path_may_be checks a listed file name against a path's last component.
 * first_of_each_tree keeps one process per tree of same-path processes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.hpp"
#include "watch/readings/consent_store.hpp"

namespace vantrel {
namespace {

// Registry type codes other than QWORD, used to give values of the wrong type.
constexpr std::uint32_t REGISTRY_DWORD = 4;
constexpr std::uint32_t REGISTRY_BINARY = 3;

// Stores the value as eight bytes with the lowest first, so 0x0102 gives 02 01 00 00 00 00 00 00.
RegistryValue qword(std::uint64_t value) {
    RegistryValue read{REGISTRY_QWORD, {}};
    for (int i = 0; i < 8; ++i) {
        read.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return read;
}

// A FILETIME of late 2025.
constexpr std::uint64_t STARTED = 0x01DC'5A7B'1234'5678;

// An absent start or stop value is given as nullopt.
ConsentEntry entry(std::u16string name, std::optional<RegistryValue> start,
                   std::optional<RegistryValue> stop) {
    return {std::move(name), std::move(start), std::move(stop)};
}

// The store's form of a path, with '#' where each backslash was.
const std::u16string APP = u"C:#Program Files#Assist#assist.exe";

struct InUseCase {
    const char* what;
    ConsentEntry entry;
    std::vector<std::string> paths;
};

// Names the case in the test's output, where gtest would print its bytes.
void PrintTo(const InUseCase& c, std::ostream* out) {
    *out << c.what;
}

class ConsentPathsInUse : public ::testing::TestWithParam<InUseCase> {};

// A path is listed only when start is a nonzero eight-byte QWORD and stop is an eight-byte QWORD
// of zero. A missing value, another type or another length, an empty name, a NUL in the name or a
// name longer than any path gives nothing.
TEST_P(ConsentPathsInUse, AStartAndAStopOfZeroMeanInUseAndAnythingOddIsSkipped) {
    EXPECT_EQ(consent_paths_in_use({GetParam().entry}), GetParam().paths) << GetParam().what;
}

// A name beyond ASCII comes out in UTF-8. An unpaired surrogate does not drop the entry; a
// substitute sequence stands in its place.
INSTANTIATE_TEST_SUITE_P(
    Entries, ConsentPathsInUse,
    ::testing::Values(
        InUseCase{"in use",
                  entry(APP, qword(STARTED), qword(0)),
                  {R"(C:\Program Files\Assist\assist.exe)"}},
        InUseCase{"stopped", entry(APP, qword(STARTED), qword(STARTED + 1)), {}},
        InUseCase{"never started", entry(APP, qword(0), qword(0)), {}},
        InUseCase{"no stop value", entry(APP, qword(STARTED), std::nullopt), {}},
        InUseCase{"no start value", entry(APP, std::nullopt, qword(0)), {}},
        InUseCase{"stop a DWORD of 0",
                  entry(APP, qword(STARTED), RegistryValue{REGISTRY_DWORD, {0, 0, 0, 0}}),
                  {}},
        InUseCase{"stop eight zero bytes, not a QWORD",
                  entry(APP, qword(STARTED),
                        RegistryValue{REGISTRY_BINARY, std::vector<std::uint8_t>(8)}),
                  {}},
        InUseCase{
            "stop a QWORD of seven bytes",
            entry(APP, qword(STARTED), RegistryValue{REGISTRY_QWORD, std::vector<std::uint8_t>(7)}),
            {}},
        InUseCase{
            "stop a QWORD of nine bytes",
            entry(APP, qword(STARTED), RegistryValue{REGISTRY_QWORD, std::vector<std::uint8_t>(9)}),
            {}},
        InUseCase{"stop a QWORD of no bytes",
                  entry(APP, qword(STARTED), RegistryValue{REGISTRY_QWORD, {}}),
                  {}},
        InUseCase{"start of the wrong type",
                  entry(APP, RegistryValue{REGISTRY_BINARY, qword(STARTED).bytes}, qword(0)),
                  {}},
        InUseCase{"an empty name", entry(u"", qword(STARTED), qword(0)), {}},
        InUseCase{"a NUL in the name",
                  entry(std::u16string(u"C:#a\0b.exe", 10), qword(STARTED), qword(0)),
                  {}},
        InUseCase{"a name longer than any path",
                  entry(std::u16string(40'000, u'a'), qword(STARTED), qword(0)),
                  {}},
        InUseCase{"a name beyond ASCII",
                  entry(u"C:#Users#J\u00F6rg#\u4F60\u597D.exe", qword(STARTED), qword(0)),
                  {"C:\\Users\\J\xC3\xB6rg\\\xE4\xBD\xA0\xE5\xA5\xBD.exe"}},
        InUseCase{
            "an unpaired surrogate",
            entry(std::u16string(u"C:#x") + char16_t(0xD800) + u".exe", qword(STARTED), qword(0)),
            {"C:\\x\xEF\xBF\xBD.exe"}}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

// Paths keep the entries' order and are not sorted. c.exe is skipped because its stop is nonzero,
// and a start of 1 is still nonzero, so a.exe counts.
TEST(ConsentPathsInUse, KeepsTheEntriesOrder) {
    const std::vector<std::string> paths = consent_paths_in_use({
        entry(u"C:#b.exe", qword(STARTED), qword(0)),
        entry(u"C:#c.exe", qword(STARTED), qword(STARTED)),
        entry(u"C:#a.exe", qword(1), qword(0)),
    });
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\b.exe", "C:\\a.exe"}));
}

struct NamesCase {
    const char* consent_path;
    const char* image_path;
    bool names;
};

class ConsentPathNames : public ::testing::TestWithParam<NamesCase> {};

// The comparison ignores case, including for letters beyond ASCII. A '#' in the image path equals
// a backslash in the consent path, since the store writes both alike. A missing extension, another
// drive or an empty image path do not match.
TEST_P(ConsentPathNames, IgnoresCaseAndTellsHashAndBackslashAlike) {
    EXPECT_EQ(consent_path_names(GetParam().consent_path, GetParam().image_path), GetParam().names)
        << GetParam().consent_path << " / " << GetParam().image_path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ConsentPathNames,
    ::testing::Values(NamesCase{R"(C:\Tools\rec.exe)", R"(C:\Tools\rec.exe)", true},
                      NamesCase{R"(c:\TOOLS\Rec.EXE)", R"(C:\Tools\rec.exe)", true},
                      NamesCase{"C:\\Users\\\xC3\x84nne\\rec.exe",
                                "C:\\Users\\\xC3\xA4nne\\rec.exe", true},
                      // The store wrote C:\Tools\a#b.exe as C:#Tools#a#b.exe.
                      NamesCase{R"(C:\Tools\a\b.exe)", R"(C:\Tools\a#b.exe)", true},
                      NamesCase{R"(C:\Tools\rec.exe)", R"(C:\Tools\rec2.exe)", false},
                      NamesCase{R"(C:\Tools\rec)", R"(C:\Tools\rec.exe)", false},
                      NamesCase{R"(D:\Tools\rec.exe)", R"(C:\Tools\rec.exe)", false},
                      NamesCase{R"(C:\Tools\rec.exe)", "", false}));

// The name is compared without case, and '#' stands for a backslash, so "a#b.exe" covers the last
// two components. A path with no folder or an empty name never matches.
TEST(ConsentPathMayBe, TheListingsNameMustBeTheWholeLastComponent) {
    EXPECT_TRUE(consent_path_may_be(R"(C:\Tools\Rec.exe)", "rec.exe"));
    EXPECT_TRUE(consent_path_may_be(R"(C:\Tools\a\b.exe)", "a#b.exe"));
    EXPECT_FALSE(consent_path_may_be(R"(C:\Tools\rec.exe)", "c.exe"));
    EXPECT_FALSE(consent_path_may_be(R"(C:\Tools\rec.exe)", "xrec.exe"));
    EXPECT_FALSE(consent_path_may_be(R"(rec.exe)", "rec.exe")) << "no folder: not a full path";
    EXPECT_FALSE(consent_path_may_be(R"(C:\Tools\rec.exe)", ""));
}

// Each process is given as its pid, its parent pid and its start time if known.
struct TreeCase {
    const char* what;
    std::vector<PathProcess> processes;
    std::vector<std::uint32_t> first;
};

class FirstOfEachTree : public ::testing::TestWithParam<TreeCase> {};

// A child is hidden when its listed parent started at or before it. A parent that started later
// holds a reused pid, and an unknown start links nothing. A process listed as its own parent still
// stays.
TEST_P(FirstOfEachTree, AParentOfTheSamePathThatStartedNoLaterHidesItsChild) {
    EXPECT_EQ(first_of_each_tree(GetParam().processes), GetParam().first) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, FirstOfEachTree,
    ::testing::Values(
        TreeCase{"one process", {{10, 1, 100}}, {10}},
        TreeCase{"a browser and its children", {{10, 1, 100}, {11, 10, 101}, {12, 11, 102}}, {10}},
        TreeCase{"two programs of one path", {{10, 1, 100}, {20, 1, 200}, {21, 20, 201}}, {10, 20}},
        TreeCase{"a parent pid given to a newer process", {{10, 1, 300}, {11, 10, 101}}, {10, 11}},
        TreeCase{"the same start counts", {{10, 1, 100}, {11, 10, 100}}, {10}},
        TreeCase{
            "an unknown start links nothing", {{10, 1, std::nullopt}, {11, 10, 101}}, {10, 11}},
        TreeCase{"its own parent", {{10, 10, 100}}, {10}}, TreeCase{"none", {}, {}}),
    [](const auto& param_info) { return testing::case_name_of(param_info.param.what); });

}  // namespace
}  // namespace vantrel
