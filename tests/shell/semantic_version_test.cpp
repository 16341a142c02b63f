/*
 * Table-driven checks that parse_semantic_version turns a text into a SemanticVersion of major,
 * minor, patch, prerelease and build, or gives nullopt for any text outside the grammar. Each
 * numeric part must fit an unsigned 64-bit value, so 18446744073709551615 parses and one more
 * fails.
 */
#include "config/semantic_version.hpp"

#include <gtest/gtest.h>

namespace vantrel::config {
namespace {

using shell::SemanticVersion;

struct VersionCase {
    const char* text;
    std::optional<SemanticVersion> version;
};

class ParseSemanticVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ParseSemanticVersion, FollowsTheGrammar) {
    EXPECT_EQ(parse_semantic_version(GetParam().text), GetParam().version) << GetParam().text;
}

// Texts that are refused include leading zeros in a numeric part or in a numeric prerelease
// identifier, empty identifiers, a leading v, a trailing space, an underscore and a second plus
// sign; leading zeros are accepted in build identifiers, as in 007.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseSemanticVersion,
    ::testing::Values(
        VersionCase{"0.1.0", SemanticVersion{0, 1, 0, "", ""}},
        VersionCase{"1.22.333", SemanticVersion{1, 22, 333, "", ""}},
        VersionCase{"1.0.0-alpha", SemanticVersion{1, 0, 0, "alpha", ""}},
        VersionCase{"1.0.0-alpha.1-x", SemanticVersion{1, 0, 0, "alpha.1-x", ""}},
        VersionCase{"1.0.0+build.7", SemanticVersion{1, 0, 0, "", "build.7"}},
        VersionCase{"1.0.0-rc.1+build-7.007", SemanticVersion{1, 0, 0, "rc.1", "build-7.007"}},
        VersionCase{"18446744073709551615.0.0",
                    SemanticVersion{18446744073709551615ULL, 0, 0, "", ""}},
        VersionCase{"18446744073709551616.0.0", std::nullopt}, VersionCase{"", std::nullopt},
        VersionCase{"0.1", std::nullopt}, VersionCase{"0.1.0.0", std::nullopt},
        VersionCase{"v0.1.0", std::nullopt}, VersionCase{"00.1.0", std::nullopt},
        VersionCase{"0.01.0", std::nullopt}, VersionCase{"0.1.-0", std::nullopt},
        VersionCase{"0.1.0-", std::nullopt}, VersionCase{"0.1.0+", std::nullopt},
        VersionCase{"0.1.0-alpha..1", std::nullopt}, VersionCase{"0.1.0-01", std::nullopt},
        VersionCase{"0.1.0-alpha_1", std::nullopt}, VersionCase{"0.1.0 ", std::nullopt},
        VersionCase{"0.1.0+build+more", std::nullopt}));

}  // namespace
}  // namespace vantrel::config
