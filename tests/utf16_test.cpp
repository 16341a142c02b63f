/*
 * Tests three text routines: utf16_to_utf8, which decodes a bounded UTF-16 field into UTF-8;
 * utf8_to_code_points, which decodes bytes into code points; and append_utf8, which encodes one
 * code point. Table cases run through parameterized tests, and each case's PrintTo prints only its
 * `what`, so a failure is named by that label. The expectations require the UTF-16 decoder to stop
 * at the first NUL or at max_units, whichever comes first, and to turn each unpaired surrogate
 * into U+FFFD. Every scalar value must also survive encoding followed by decoding.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "watch/text/utf16.hpp"
#include "watch/text/utf8_encode.hpp"

namespace vantrel {
namespace {

// The three UTF-8 bytes of U+FFFD, the replacement character that every unpaired surrogate and
// every ill-formed byte run in the expectations becomes.
const std::string FFFD = "\xEF\xBF\xBD";

// Encodes one code point at a time by appending to a single string, so the result is the
// concatenation of each value's encoding, and an empty view gives "".
std::string code_points_to_utf8(std::u32string_view code_points) {
    std::string utf8;
    for (const char32_t code_point : code_points) {
        append_utf8(utf8, code_point);
    }
    return utf8;
}

struct Utf16Case {
    const char* what;
    std::u16string units;  // the whole buffer; may hold NULs and units past max_units
    // The count passed to utf16_to_utf8, which may be smaller than units.size() so the limit cuts
    // the buffer, but never larger.
    std::size_t max_units;
    std::string expected;

    friend void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.what; }
};

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

// The buffer is copied to a heap block of exactly max_units units, so a read past
// the limit is caught by the address sanitizer, not hidden by a string's own NUL.
TEST_P(Utf16ToUtf8, Decodes) {
    const Utf16Case& c = GetParam();
    // copy_n below reads max_units units from the case's buffer, so a case whose limit exceeds its
    // buffer is refused here rather than read past its end.
    ASSERT_LE(c.max_units, c.units.size()) << "case buffer too short";
    auto block = std::make_unique<char16_t[]>(c.max_units);
    std::copy_n(c.units.begin(), c.max_units, block.get());
    EXPECT_EQ(utf16_to_utf8(block.get(), c.max_units), c.expected) << c.what;
}

// Example traces: in "two highs then a low", the first D83D is followed by another high, so it
// becomes FFFD, and the second pairs with DE00 to give U+1F600. In "high cut off by the limit",
// max_units 2 leaves only 'a' and D83D, so the low at index 2 is never read. In "empty field", the
// NUL at index 0 ends the text even though the limit is 2.
const Utf16Case UTF16_CASES[] = {
    {"empty field", {u'\0', u'x'}, 2, ""},
    {"no units at all", u"", 0, ""},
    {"stops before the first NUL", std::u16string(u"Notepad.EXE\0junk", 16), 16, "Notepad.EXE"},
    {"NUL in the last unit", std::u16string(u"abc\0", 4), 4, "abc"},
    {"limit before the NUL", std::u16string(u"abcdef\0", 7), 3, "abc"},
    {"two-byte and three-byte forms", u"\u00E9\u20AC\uFFFF", 3, "\u00E9\u20AC\uFFFF"},
    {"pair U+10000", u"\xD800\xDC00", 2, "\U00010000"},
    {"pair U+10FFFF", u"\xDBFF\xDFFF", 2, "\U0010FFFF"},
    {"pair between letters", u"a\xD83D\xDE00z", 4, "a\U0001F600z"},
    {"lone high first", u"\xD800z", 2, FFFD + "z"},
    {"lone high between letters", u"a\xDBFFz", 3, "a" + FFFD + "z"},
    {"lone high last", u"ab\xD83D", 3, "ab" + FFFD},
    {"high cut off from its low by the limit", u"a\xD83D\xDE00", 2, "a" + FFFD},
    {"high cut off from its low by a NUL", std::u16string(u"a\xD83D\0\xDE00", 4), 4, "a" + FFFD},
    {"lone low first", u"\xDC00z", 2, FFFD + "z"},
    {"lone low between letters", u"a\xDFFFz", 3, "a" + FFFD + "z"},
    {"lone low last", u"ab\xDE00", 3, "ab" + FFFD},
    {"low before high", u"\xDE00\xD83D", 2, FFFD + FFFD},
    {"two highs then a low", u"\xD83D\xD83D\xDE00", 3, FFFD + "\U0001F600"},
    {"pair then lone low", u"\xD83D\xDE00\xDE00", 3, "\U0001F600" + FFFD},
};

INSTANTIATE_TEST_SUITE_P(Table, Utf16ToUtf8, testing::ValuesIn(UTF16_CASES));

TEST(Utf16ToUtf8Limits, NullUnitsGiveEmptyText) {
    // A null pointer must give empty text whatever the count, here the 260-unit field size.
    EXPECT_EQ(utf16_to_utf8(nullptr, 260), "");
}

// Name fields of 260 and 32 units may be full, without a terminating NUL.
TEST(Utf16ToUtf8Limits, FullFieldWithoutNulIsTakenWhole) {
    for (const std::size_t size : {std::size_t{260}, std::size_t{32}}) {
        auto block = std::make_unique<char16_t[]>(size);
        std::vector<char16_t> pattern = {u'A', u'\u00E9', u'\xD83D', u'\xDE00'};
        std::string expected;
        // The four-unit pattern decodes to three code points: A, é, and the D83D DE00 pair as
        // U+1F600. Both sizes are multiples of 4, so the block ends on a complete pair, and the
        // expected text is size / 4 repetitions, for example 65 for 260 units.
        for (std::size_t i = 0; i < size; ++i) {
            block[i] = pattern[i % pattern.size()];
        }
        for (std::size_t i = 0; i < size / pattern.size(); ++i) {
            expected += "A\u00E9\U0001F600";
        }
        EXPECT_EQ(utf16_to_utf8(block.get(), size), expected) << size << " units";
    }
}

TEST(Utf16ToUtf8Limits, FullFieldEndingInHighSurrogateReplacesIt) {
    // The last unit is a high surrogate with no unit after it within the limit, so it cannot pair
    // and becomes one FFFD after 259 x's.
    std::vector<char16_t> field(260, u'x');
    field.back() = u'\xD800';
    EXPECT_EQ(utf16_to_utf8(field.data(), field.size()), std::string(259, 'x') + FFFD);
}

struct Utf8Case {
    const char* what;
    std::string bytes;
    std::u32string expected;

    friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.what; }
};

class Utf8ToCodePoints : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToCodePoints, Decodes) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(utf8_to_code_points(c.bytes), c.expected) << c.what;
}

// In the standard example, F1 80 80 is cut short by E1 and gives one FFFD, E1 80 is cut short by
// C2 and gives one, C2 is cut short by 62 and gives one, and each stray 80 or BF gives its own. In
// the overlong and out-of-range cases, the lead byte alone is one FFFD because its second byte
// falls outside the allowed range, and each later byte is a lone continuation.
const Utf8Case UTF8_CASES[] = {
    {"empty", "", U""},
    {"shortest forms at each length", "\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
     U"\x7F\x80\x800\x10000"},
    {"longest forms at each length", "\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
     U"\x7FF\xFFFF\x10FFFF"},
    {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", U"\xD7FF\xE000"},
    // The example of the Unicode standard for maximal subparts.
    {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     U"a\xFFFD\xFFFD\xFFFD"
     U"b\xFFFD"
     U"c\xFFFD\xFFFD"
     U"d"},
    {"overlong two bytes", "\xC0\x80\xC1\xBF", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"overlong three bytes", "\xE0\x80\x80", U"\xFFFD\xFFFD\xFFFD"},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", U"\xFFFD\xFFFD\xFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"bytes that never start a sequence", "\xF5\xF8\xFE\xFF", U"\xFFFD\xFFFD\xFFFD\xFFFD"},
    {"lone continuation", "a\x80z", U"a\xFFFDz"},
    {"truncated at the end", "a\xE2\x82", U"a\xFFFD"},
    {"truncated four bytes at the end", "\xF0\x9F\x98", U"\xFFFD"},
    {"truncated before ASCII", "\xF0\x9F\x98z", U"\xFFFDz"},
    {"truncated before a new lead", "\xE2\x82\xC3\xA9", U"\xFFFD\xE9"},
    {"NUL byte is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
};

INSTANTIATE_TEST_SUITE_P(Table, Utf8ToCodePoints, testing::ValuesIn(UTF8_CASES));

TEST(CodePointsToUtf8, InvalidValuesBecomeReplacementCharacter) {
    // Two surrogates, one value just past U+10FFFF and the largest 32-bit value must each encode
    // as exactly one FFFD.
    const std::u32string input = {U'a', 0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF, U'z'};
    EXPECT_EQ(code_points_to_utf8(input), "a" + FFFD + FFFD + FFFD + FFFD + "z");
}

// Every scalar value survives encoding and decoding, and is encoded as the
// standard prescribes (checked for length; the decoder checks the bits).
TEST(CodePointsToUtf8, EveryScalarValueRoundTrips) {
    std::size_t failures = 0;
    // Surrogates are skipped because they are not scalar values and would encode as FFFD (see the
    // test above), so they could not round-trip.
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
            continue;
        }
        const std::string bytes = code_points_to_utf8(std::u32string_view(&code_point, 1));
        // The boundaries of the four encoding lengths: for example U+007F takes 1 byte, U+07FF
        // takes 2, U+0800 takes 3 and U+10000 takes 4.
        const std::size_t expected_size = code_point < 0x80      ? 1
                                          : code_point < 0x800   ? 2
                                          : code_point < 0x10000 ? 3
                                                                 : 4;
        const std::u32string decoded = utf8_to_code_points(bytes);
        if (bytes.size() != expected_size || decoded != std::u32string(1, code_point)) {
            // Only the first 10 failing values are printed, so a systematic fault does not flood
            // the output, but every failure is still counted for the final check.
            if (++failures <= 10) {
                ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code_point);
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace vantrel
