// to_lower_full against ICU's u_strToLower in the root locale: every code point
// in several contexts, every kind of final-sigma context, and random text.

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/icu_text.hpp"
#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

namespace icu = icu_reference;

constexpr char32_t CAPITAL_SIGMA = 0x03A3;

// Counts disagreements and reports only the first few, so that a broken table
// gives a readable failure rather than a million lines.
class Disagreements {
  public:
    void compare(std::u32string_view text) {
        const std::u16string units = icu::to_utf16(text);
        const std::string expected = icu::lower_root(units);
        const std::string actual = to_lower_full(icu::to_utf8(units));
        ++compared_;
        if (actual != expected && ++count_ <= 20) {
            ADD_FAILURE() << "input " << icu::describe(text) << ": got "
                          << icu::describe(icu::decode_utf8(actual)) << ", ICU gives "
                          << icu::describe(icu::decode_utf8(expected));
        }
    }
    ~Disagreements() {
        EXPECT_GT(compared_, 0u);
        EXPECT_EQ(count_, 0u) << "of " << compared_ << " texts compared";
    }

  private:
    std::size_t compared_ = 0;
    std::size_t count_ = 0;
};

bool is_scalar_value(char32_t code_point) {
    return code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
}

TEST(LowerCaseOracle, SameUnicodeVersionAsIcu) {
    // Our version has three parts ("15.0.0"), ICU's two ("15.0") when the third is 0.
    const std::string ours(lower_case_unicode_version());
    const std::string theirs = icu::unicode_version();
    EXPECT_TRUE(ours == theirs || ours == theirs + ".0")
        << "table from Unicode " << ours << ", ICU has " << theirs
        << ": the comparisons below are meaningless until both agree";
}

// Each context puts one code point between a prefix and a suffix. With a sigma
// after the code point, the result shows whether we take it as cased, as
// case-ignorable or as neither, exactly as ICU does; with a sigma before it,
// the same in the forward direction.
struct Context {
    const char* name;
    std::u32string prefix;
    std::u32string suffix;

    friend void PrintTo(const Context& c, std::ostream* os) { *os << c.name; }
};

class EveryCodePoint : public testing::TestWithParam<Context> {};

TEST_P(EveryCodePoint, MatchesIcu) {
    const Context& context = GetParam();
    Disagreements disagreements;
    std::u32string text = context.prefix;
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (!is_scalar_value(code_point)) {
            continue;
        }
        text.resize(context.prefix.size());
        text.push_back(code_point);
        text += context.suffix;
        disagreements.compare(text);
    }
}

INSTANTIATE_TEST_SUITE_P(Contexts, EveryCodePoint,
                         testing::Values(Context{"Alone", U"", U""},
                                         Context{"BetweenLetters", U"A", U"b"},
                                         Context{"BeforeSigma", U"", U"\u03A3"},
                                         Context{"BetweenLetterAndSigma", U"A", U"\u03A3"},
                                         Context{"AfterSigma", U"A\u03A3", U""},
                                         Context{"BetweenSigmaAndLetter", U"A\u03A3", U"b"}),
                         [](const testing::TestParamInfo<Context>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Sigma between every combination of what may stand before and after it:
// nothing, cased letters, uncased characters, and runs of case-ignorables
// (some of which are cased too).
TEST(LowerCaseOracle, FinalSigmaContexts) {
    const std::vector<std::u32string> neighbours = {
        U"",       U"A",      U"z",      U"1",          U" ",      U"\u03A3",
        U"\u0345", U"\u00AA", U"\u02B0", U"\U00010400", U"\u4E2D", U"\uFFFD",
    };
    const std::vector<std::u32string> ignorables = {
        U"",       U"\u0301", U"\u00AD", U"'",      U"\u2019",     U"\u0345",
        U"\u02B0", U".",      U":",      U"\u200D", U"\U000E0001", U"\u0301\u00AD'\u0345",
    };
    const std::vector<std::u32string> sigmas = {U"\u03A3", U"\u03A3\u03A3", U"\u03A3\u0301\u03A3"};
    Disagreements disagreements;
    for (const auto& before : neighbours) {
        for (const auto& ignorable_before : ignorables) {
            for (const auto& sigma : sigmas) {
                for (const auto& ignorable_after : ignorables) {
                    for (const auto& after : neighbours) {
                        disagreements.compare(before + ignorable_before + sigma + ignorable_after +
                                              after);
                    }
                }
            }
        }
    }
}

// Random short texts over an alphabet rich in sigmas, cased letters,
// case-ignorables and multi-code-point mappings, plus arbitrary code points.
TEST(LowerCaseOracle, RandomTexts) {
    const std::u32string alphabet = {
        CAPITAL_SIGMA, CAPITAL_SIGMA, CAPITAL_SIGMA, 0x03C3,  0x03C2, U'A',   U'a',
        U'.',          U'\'',         U' ',          U'1',    0x0130, 0x0301, 0x0345,
        0x00AD,        0x02B0,        0x1F88,        0x10400, 0x00DF, 0x1E9E, 0x0391,
        0x2019,        0x200D,        0x01C5,        0x0049,  0x0307, 0x1FBC, 0xE0001,
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(1, 10);
    std::uniform_int_distribution<char32_t> any(0, 0x10FFFF);
    std::bernoulli_distribution arbitrary(0.15);
    Disagreements disagreements;
    for (int round = 0; round < 50000; ++round) {
        std::u32string text;
        for (std::size_t n = length(random); n > 0; --n) {
            char32_t code_point = alphabet[pick(random)];
            if (arbitrary(random)) {
                do {
                    code_point = any(random);
                } while (!is_scalar_value(code_point));
            }
            text.push_back(code_point);
        }
        disagreements.compare(text);
    }
}

}  // namespace
}  // namespace vantrel
