// The UTF-8 and UTF-16 decoders against ICU's conversions with U+FFFD as the
// substitute, which replace each maximal ill-formed subpart as the Unicode
// standard recommends.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/icu_text.hpp"
#include "watch/text/utf16.hpp"

namespace vantrel {
namespace {

namespace icu = icu_reference;

// Gathers comparisons with ICU over one test: it prints at most 20 mismatches and checks in its
// destructor that none occurred, so the verdict is given when the test's local goes out of scope.
class Utf8Disagreements {
  public:
    void compare(std::string_view bytes) {
        const std::u32string expected = icu::decode_utf8(bytes);
        const std::u32string actual = utf8_to_code_points(bytes);
        ++compared_;
        // count_ is only incremented when the results differ, because && skips its right side on
        // agreement.
        if (actual != expected && ++count_ <= 20) {
            ADD_FAILURE() << "bytes " << icu::describe_bytes(bytes) << ": got "
                          << icu::describe(actual) << ", ICU gives " << icu::describe(expected);
        }
    }
    ~Utf8Disagreements() { EXPECT_EQ(count_, 0u) << "of " << compared_ << " byte strings"; }

  private:
    std::size_t compared_ = 0;
    std::size_t count_ = 0;
};

// Covers all 256 one-byte strings and all 65,536 two-byte strings.
TEST(Utf8Oracle, EveryOneAndTwoByteString) {
    Utf8Disagreements disagreements;
    for (int first = 0; first < 256; ++first) {
        disagreements.compare(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second) {
            const char bytes[] = {static_cast<char>(first), static_cast<char>(second)};
            disagreements.compare(std::string_view(bytes, 2));
        }
    }
}

// Three- and four-byte strings over the bytes at which the well-formed ranges
// begin and end.
TEST(Utf8Oracle, BoundaryBytesUpToFourLong) {
    // Each of these 25 bytes starts or ends some range in the well-formed byte table, giving 25^3
    // = 15,625 three-byte and 25^4 = 390,625 four-byte strings.
    const std::vector<unsigned char> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                              0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                              0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    Utf8Disagreements disagreements;
    std::string bytes(4, '\0');
    for (const unsigned char a : edges) {
        for (const unsigned char b : edges) {
            for (const unsigned char c : edges) {
                bytes = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                disagreements.compare(bytes);
                for (const unsigned char d : edges) {
                    // Drops the previous fourth byte, so each d is appended to the same three-byte
                    // prefix that was just compared.
                    bytes.resize(3);
                    bytes.push_back(static_cast<char>(d));
                    disagreements.compare(bytes);
                }
            }
        }
    }
}

TEST(Utf8Oracle, RandomByteStrings) {
    // The fixed seed makes every run produce the same strings, so a reported mismatch reproduces.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> continuation(0x80, 0xBF);
    std::uniform_int_distribution<std::size_t> length(1, 16);
    // With 60% of bytes drawn from 80..BF, multi-byte sequences, their truncations and stray
    // continuations come up often, where uniform bytes would make them rare.
    std::bernoulli_distribution mostly_continuation(0.6);
    Utf8Disagreements disagreements;
    for (int round = 0; round < 100000; ++round) {
        std::string bytes;
        for (std::size_t n = length(random); n > 0; --n) {
            bytes.push_back(static_cast<char>(mostly_continuation(random) ? continuation(random)
                                                                          : byte(random)));
        }
        disagreements.compare(bytes);
    }
}

// Random UTF-16 fields rich in surrogates, with and without a NUL inside.
TEST(Utf16Oracle, RandomUnits) {
    const std::vector<char16_t> alphabet = {u'A',      u'z',      u'\u00E9', u'\u20AC',
                                            u'\xD800', u'\xDBFF', u'\xDC00', u'\xDFFF',
                                            u'\xD83D', u'\xDE00', u'\uFFFF', u'\0'};
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    // One unit in five is drawn from the whole 16-bit range rather than from the alphabet.
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    std::bernoulli_distribution arbitrary(0.2);
    std::size_t count = 0;
    for (int round = 0; round < 100000; ++round) {
        std::vector<char16_t> field(length(random));
        for (char16_t& unit : field) {
            unit = arbitrary(random) ? static_cast<char16_t>(any(random)) : alphabet[pick(random)];
        }
        // The decoder receives the whole field and must stop at its first NUL, so ICU is given
        // only the units before that NUL.
        const auto nul = std::find(field.begin(), field.end(), u'\0');
        const std::u16string_view taken(field.data(),
                                        static_cast<std::size_t>(nul - field.begin()));
        const std::string expected = icu::to_utf8(taken);
        const std::string actual = utf16_to_utf8(field.data(), field.size());
        // The same reporting cap as above: at most 20 mismatches are printed, and all of them are
        // counted.
        if (actual != expected && ++count <= 20) {
            ADD_FAILURE() << "units " << icu::describe(std::u32string(field.begin(), field.end()))
                          << ": got " << icu::describe_bytes(actual) << ", ICU gives "
                          << icu::describe_bytes(expected);
        }
    }
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace vantrel
