/*
 * Tests the rhythm check on a window of memory samples. The sizes of the steps between
 * neighbouring samples are the intervals, with rises and falls counted alike. A window is rhythmic
 * when the population coefficient of variation of its intervals is below 0.4. A run of all-zero
 * intervals counts as rhythmic, and a single sample does not. The tests also check that the window
 * keeps only its newest 30 samples, oldest first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/fake_machine.hpp"
#include "watch/rhythm.hpp"

namespace vantrel {
namespace {

using testing::MiB;

struct RhythmCase {
    const char* what;
    std::vector<std::uint64_t> samples;
    bool rhythmic;
};

class Rhythm : public ::testing::TestWithParam<RhythmCase> {};

TEST_P(Rhythm, CoefficientOfVariationBelowTheLimitIsRhythmic) {
    SampleWindow window;
    for (std::uint64_t sample : GetParam().samples) {
        window.push(sample);
    }
    // The label is streamed because the generated test names carry only the case index.
    EXPECT_EQ(is_rhythmic(window), GetParam().rhythmic) << GetParam().what;
}

// In the huge-values case the steps are 1 MiB each on a base of 2^62, so both intervals are equal
// and the cv is 0.
INSTANTIATE_TEST_SUITE_P(
    Samples, Rhythm,
    ::testing::Values(
        RhythmCase{"all intervals zero", {7, 7, 7, 7}, true},
        RhythmCase{"equal steps", {10, 20, 30, 40}, true},
        RhythmCase{"falls count by their size", {40, 30, 40, 30}, true},
        RhythmCase{
            "0, 10, 0, 10 MiB: a fall is as long as a rise", {0, 10 * MiB, 0, 10 * MiB}, true},
        RhythmCase{"0, 6, 6 MiB: cv 0.71", {100 * MiB, 100 * MiB, 106 * MiB, 112 * MiB}, false},
        // Intervals 3, 1 (x3): mean 1.5, population deviation ~0.866, cv ~0.577.
        RhythmCase{"one outlier", {0, 3, 4, 5, 6}, false},
        // Intervals 13, 6, 13, 6: population cv 7/19 ~0.368, sample cv ~0.425.
        RhythmCase{"population, not sample, deviation", {0, 13, 19, 32, 38}, true},
        // Intervals 0, 0, 1, 1: mean 0.5, deviation 0.5, cv 1.
        RhythmCase{"cv of exactly 1", {0, 0, 0, 1, 2}, false},
        RhythmCase{"one sample has no interval", {5}, false},
        RhythmCase{"huge values stay exact enough",
                   {1ull << 62, (1ull << 62) + MiB, (1ull << 62) + 2 * MiB},
                   true}),
    [](const auto& param_info) { return "case" + std::to_string(param_info.index); });

TEST(Rhythm, CvJustBelowAndAtTheLimit) {
    // Intervals a, b alternating: mean (a+b)/2, deviation |a-b|/2, cv = |a-b|/(a+b).
    // a=7, b=3 gives exactly 0.4 (not rhythmic); a=7, b=3.01 is below.
    SampleWindow at_limit;
    // Intervals 700, 300, 700, 300 give cv = 400 / 1000 = 0.4 exactly, so the limit itself is not
    // rhythmic.
    for (std::uint64_t s : {0, 700, 1000, 1700, 2000}) {
        at_limit.push(s);
    }
    EXPECT_FALSE(is_rhythmic(at_limit));
    SampleWindow below;
    // Intervals 700, 301, 700, 301 give cv = 399 / 1001, about 0.399.
    for (std::uint64_t s : {0, 700, 1001, 1701, 2002}) {
        below.push(s);
    }
    EXPECT_TRUE(is_rhythmic(below));
}

TEST(SampleWindowTest, KeepsTheNewestThirtyOldestFirst) {
    SampleWindow window;
    // Pushing 1 through 35 overfills the 30-sample window by five, so 1 to 5 are dropped and
    // window[0] is 6.
    for (std::uint64_t i = 1; i <= 35; ++i) {
        window.push(i);
    }
    ASSERT_EQ(window.size(), 30u);
    EXPECT_EQ(window[0], 6u);
    EXPECT_EQ(window.back(), 35u);
}

}  // namespace
}  // namespace vantrel
