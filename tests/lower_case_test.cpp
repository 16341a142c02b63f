/*
 * Parameterized tests fix the behaviour of two functions. to_lower_full lowers UTF-8 text: a
 * mapping may change the byte length, capital sigma depends on its neighbours, and ill-formed
 * bytes become U+FFFD. lower_case_name_from_utf16 decodes a fixed 260-unit UTF-16 field up to its
 * first NUL and lowers the result the same way. Each case table feeds one TEST_P through ValuesIn,
 * and each row's label names the case in gtest's output.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "watch/text/lower_case.hpp"

namespace vantrel {
namespace {

// One row: a label, the UTF-8 input and the UTF-8 text the lowering must give.
struct LowerCase {
    const char* what;
    std::string input;
    std::string expected;

    // gtest finds this PrintTo by argument-dependent lookup, so a failing parameter prints as its
    // label rather than as raw struct bytes.
    friend void PrintTo(const LowerCase& c, std::ostream* os) { *os << c.what; }
};

class ToLowerFull : public testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerFull, Lowers) {
    const LowerCase& c = GetParam();
    EXPECT_EQ(to_lower_full(c.input), c.expected) << c.what;
}

// The rows cover one-to-many mappings (U+0130 becomes i plus a combining dot above) and
// many-to-one mappings (U+01C4, U+01C5 and U+01C6 all become U+01C6). Each bad byte in C0 AF FF
// gets its own U+FFFD, so three bytes give three replacements. A lead byte with nothing after it
// at the end gives a single U+FFFD.
const LowerCase MAPPING_CASES[] = {
    {"empty", "", ""},
    {"ASCII executable name", "Notepad.EXE", "notepad.exe"},
    {"ASCII without letters", "1234-_.~ @[`{", "1234-_.~ @[`{"},
    {"Latin-1 capitals", "\u00C4\u00D6\u00DC\u00C9.EXE", "\u00E4\u00F6\u00FC\u00E9.exe"},
    {"multiplication sign is no letter", "\u00D7\u00F7", "\u00D7\u00F7"},
    {"Latin Extended-A pairs", "\u0100\u0101\u0139\u017D", "\u0101\u0101\u013A\u017E"},
    {"Cyrillic", "\u041F\u0420\u0418\u0412\u0415\u0422.exe",
     "\u043F\u0440\u0438\u0432\u0435\u0442.exe"},
    {"Greek with tonos", "\u0386\u0388\u038F", "\u03AC\u03AD\u03CE"},
    {"Armenian", "\u0531\u0556", "\u0561\u0586"},
    {"Georgian Mtavruli", "\u1C90\u1CBF", "\u10D0\u10FF"},
    {"title-case digraph", "\u01C4\u01C5\u01C6", "\u01C6\u01C6\u01C6"},
    {"capital sharp s", "STRA\u1E9EE", "stra\u00DFe"},
    {"sharp s stays one letter", "\u00DF", "\u00DF"},
    {"Kelvin, Angstrom and Ohm signs", "\u212A\u212B\u2126", "k\u00E5\u03C9"},
    {"root locale keeps dotted i", "I", "i"},
    {"capital I with dot above grows", "\u0130", "i\u0307"},
    {"capital I with dot above in a word", "\u0130STANBUL.EXE", "i\u0307stanbul.exe"},
    {"Greek with prosgegrammeni", "\u1F88\u1FBC", "\u1F80\u1FB3"},
    {"fullwidth Latin", "\uFF21\uFF3A", "\uFF41\uFF5A"},
    {"supplementary Deseret", "\U00010400\U00010427", "\U00010428\U0001044F"},
    {"supplementary Adlam", "\U0001E900", "\U0001E922"},
    {"lower case and CJK unchanged", "\u00E9\u4E2D\u6587\U0001F600",
     "\u00E9\u4E2D\u6587\U0001F600"},
    {"ill-formed bytes are replaced", "AB\xC0\xAF\xFF", "ab\uFFFD\uFFFD\uFFFD"},
    {"truncated sequence at the end", "A\xCE", "a\uFFFD"},
};

INSTANTIATE_TEST_SUITE_P(Mapping, ToLowerFull, testing::ValuesIn(MAPPING_CASES));

// Capital sigma is U+03A3, small sigma U+03C3, final sigma U+03C2.
const LowerCase SIGMA_CASES[] = {
    {"alone", "\u03A3", "\u03C3"},
    {"word", "\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C2"},
    {"two final", "\u0391\u03A3\u03A3", "\u03B1\u03C3\u03C2"},
    {"inside a word", "\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},
    {"after a Latin letter", "a\u03A3", "a\u03C2"},
    {"words separated by a space", "\u0391\u03A3 \u0391\u03A3", "\u03B1\u03C2 \u03B1\u03C2"},
    {"before a hyphen", "\u0391\u03A3-1", "\u03B1\u03C2-1"},
    {"after a digit", "1\u03A3", "1\u03C3"},
    {"after a hyphen", "\u0391-\u03A3", "\u03B1-\u03C3"},
    {"accent before", "\u0391\u0301\u03A3", "\u03B1\u0301\u03C2"},
    {"accent after, word ends", "\u0391\u03A3\u0301", "\u03B1\u03C2\u0301"},
    {"accent after, word goes on", "\u0391\u03A3\u0301\u0391", "\u03B1\u03C3\u0301\u03B1"},
    {"soft hyphen inside the word", "\u0391\u03A3\u00AD\u0391", "\u03B1\u03C3\u00AD\u03B1"},
    {"apostrophe inside the word", "\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},
    // A full stop is case-ignorable, so an extension keeps the word going.
    {"before an extension", "\u03A3\u0391\u03A3.EXE", "\u03C3\u03B1\u03C3.exe"},
    {"before a full stop that ends", "\u0391\u03A3.", "\u03B1\u03C2."},
    // U+0345 is cased but also case-ignorable, and counts as ignorable.
    {"only an ignorable cased mark before", "\u0345\u03A3", "\u0345\u03C3"},
    {"cased letter then ignorable cased mark", "\u0391\u0345\u03A3", "\u03B1\u0345\u03C2"},
    {"ignorable cased mark then letter after", "\u0391\u03A3\u0345\u0391",
     "\u03B1\u03C3\u0345\u03B1"},
    {"modifier letter after", "\u0391\u03A3\u02B0", "\u03B1\u03C2\u02B0"},
    {"replaced byte before", "\u0391\xFF\u03A3", "\u03B1\uFFFD\u03C3"},
    {"supplementary cased letter before", "\U00010400\u03A3", "\U00010428\u03C2"},
};

// A capital sigma becomes final only if a cased letter comes before it and none comes after it,
// skipping case-ignorables in both directions. So 1Σ stays σ because a digit is not cased. ΑΣ-1
// ends in ς because the hyphen ends the word. In ΑΣ'Α the apostrophe is skipped, so the following
// Α keeps σ.
INSTANTIATE_TEST_SUITE_P(FinalSigma, ToLowerFull, testing::ValuesIn(SIGMA_CASES));

// UTF-16 units to place at the start of a 260-unit field, and the UTF-8 lowering expected from
// them.
struct NameCase {
    const char* what;
    std::u16string units;
    std::string expected;

    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }
};

class LowerCaseNameFromUtf16 : public testing::TestWithParam<NameCase> {};

TEST_P(LowerCaseNameFromUtf16, DecodesThenLowers) {
    const NameCase& c = GetParam();
    // The field is zero-filled, so any shorter input is followed by NUL units up to the 260th.
    std::vector<char16_t> field(260, u'\0');
    std::copy(c.units.begin(), c.units.end(), field.begin());
    // The whole field size is passed, so the function must find the end by stopping at the first
    // NUL itself.
    EXPECT_EQ(lower_case_name_from_utf16(field.data(), field.size()), c.expected) << c.what;
}

// The pair D801 DC00 decodes to U+10400 before lowering, giving U+10428. The NUL cases pass an
// explicit length of 5, because building from a bare literal stops at its first NUL and would drop
// the text after it.
const NameCase NAME_CASES[] = {
    {"ASCII", u"Notepad.EXE", "notepad.exe"},
    {"non-ASCII capitals", u"\u00C4rger\u00DCbung.EXE", "\u00E4rger\u00FCbung.exe"},
    {"final sigma before space", u"\u039F\u0394\u039F\u03A3 X.EXE",
     "\u03BF\u03B4\u03BF\u03C2 x.exe"},
    {"lone surrogate",
     u"A\xD800"
     u"B.EXE",
     "a\uFFFDb.exe"},
    {"pair", u"\xD801\xDC00.EXE", "\U00010428.exe"},
    {"non-ASCII after the NUL is ignored", std::u16string(u"ABC\0\u00C4", 5), "abc"},
    {"ASCII after the NUL is ignored", std::u16string(u"\u00C4\0ABC", 5), "\u00E4"},
    {"empty", u"", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, LowerCaseNameFromUtf16, testing::ValuesIn(NAME_CASES));

// A full 260-unit field has no NUL; the exact-size buffer lets the address
// sanitizer catch any read past it, on the ASCII path and on the general one.
TEST(LowerCaseNameFromUtf16Limits, FullFieldWithoutNul) {
    struct Field {
        char16_t unit;
        std::string lowered;
    };
    // Each of the 260 units lowers on its own, so the expectation is 260 copies. For U+0130 that
    // is 260 × 3 bytes = 780 bytes.
    for (const Field& f : {Field{u'A', "a"}, Field{u'\u0130', "i\u0307"}}) {
        std::vector<char16_t> field(260, f.unit);
        std::string expected;
        for (int i = 0; i < 260; ++i) {
            expected += f.lowered;
        }
        EXPECT_EQ(lower_case_name_from_utf16(field.data(), field.size()), expected);
    }
}

TEST(LowerCaseNameFromUtf16Limits, NullUnitsGiveEmptyName) {
    // A null pointer with a nonzero size must give an empty name rather than a read.
    EXPECT_EQ(lower_case_name_from_utf16(nullptr, 260), "");
}

}  // namespace
}  // namespace vantrel
