/*
 * Converts text between UTF-32 code points, UTF-16 and UTF-8 through ICU, lowercases it, and
 * prints code points and bytes as hex, so that tests can compare the program's text rules with
 * ICU's answers. decode_utf8 goes through to_code_points, and lower_root through to_utf8. An ICU
 * failure comes back as marker text instead of an exception, so it shows up as a mismatch in the
 * test output.
 */
#pragma once

// ICU as the reference for the text rules; only the oracle tests include this.

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace vantrel::icu_reference {

// A code point above U+FFFF becomes a lead and trail surrogate pair: U+1F600 gives D83D DE00. A
// lone surrogate value is a BMP value, so it is pushed unchanged.
inline std::u16string to_utf16(std::u32string_view code_points) {
    std::u16string units;
    for (const char32_t code_point : code_points) {
        if (U_IS_BMP(code_point)) {
            units.push_back(static_cast<char16_t>(code_point));
        } else {
            units.push_back(static_cast<char16_t>(U16_LEAD(code_point)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(code_point)));
        }
    }
    return units;
}

inline std::u32string to_code_points(std::u16string_view units) {
    std::u32string code_points;
    const std::int32_t length = static_cast<std::int32_t>(units.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 code_point = 0;
        // Moves i on by one or two units; an unpaired surrogate is returned as its own value.
        U16_NEXT(units.data(), i, length, code_point);
        code_points.push_back(static_cast<char32_t>(code_point));
    }
    return code_points;
}

// UTF-16 to UTF-8, each unpaired surrogate replaced by U+FFFD.
inline std::string to_utf8(std::u16string_view units) {
    // Each UTF-16 unit gives at most three UTF-8 bytes, and a surrogate pair gives four bytes for
    // two units, so three bytes per unit plus one is always room enough.
    std::string utf8(units.size() * 3 + 1, '\0');
    std::int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8.data(), static_cast<std::int32_t>(utf8.size()), &length, units.data(),
                       static_cast<std::int32_t>(units.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) {
        return "<ICU error " + std::string(u_errorName(error)) + ">";
    }
    utf8.resize(static_cast<std::size_t>(length));
    return utf8;
}

// UTF-8 to code points, each maximal ill-formed subpart replaced by U+FFFD.
inline std::u32string decode_utf8(std::string_view bytes) {
    // Each UTF-8 sequence yields no more UTF-16 units than it has bytes, so one unit per byte plus
    // one fits.
    std::u16string units(bytes.size() + 1, u'\0');
    std::int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), static_cast<std::int32_t>(units.size()), &length,
                         bytes.data(), static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr,
                         &error);
    if (U_FAILURE(error)) {
        return U"<ICU error>";
    }
    units.resize(static_cast<std::size_t>(length));
    return to_code_points(units);
}

// u_strToLower in the root locale, as UTF-8.
inline std::string lower_root(std::u16string_view units) {
    // Lowercasing can lengthen text; if the result still overflows, ICU reports the failure and
    // the marker is returned.
    std::u16string lowered(units.size() * 3 + 1, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    const std::int32_t length =
        u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), units.data(),
                     static_cast<std::int32_t>(units.size()), "", &error);
    if (U_FAILURE(error)) {
        return "<ICU error " + std::string(u_errorName(error)) + ">";
    }
    lowered.resize(static_cast<std::size_t>(length));
    return to_utf8(lowered);
}

// "15.0" for Unicode 15.0.
inline std::string unicode_version() {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(version, text);
    return text;
}

inline std::string describe(std::u32string_view code_points) {
    std::string text;
    for (const char32_t code_point : code_points) {
        char hex[16];
        // The separator goes only between entries, and %04X pads to four digits: {0x41, 0x1F600}
        // gives "[0041 1F600]".
        std::snprintf(hex, sizeof hex, "%s%04X", text.empty() ? "" : " ",
                      static_cast<unsigned>(code_point));
        text += hex;
    }
    return "[" + text + "]";
}

inline std::string describe_bytes(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ",
                      static_cast<unsigned>(static_cast<unsigned char>(byte)));
        text += hex;
    }
    return "[" + text + "]";
}

}  // namespace vantrel::icu_reference
