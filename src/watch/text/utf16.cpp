#include "watch/text/utf16.hpp"

#include <cstdint>

#include "watch/text/utf8_encode.hpp"

namespace vantrel {
namespace {

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// The well-formed UTF-8 sequences: for each lead byte, how many continuation
// bytes follow and which range the first of them must lie in (the later ones
// are always 80..BF). The narrower first ranges exclude overlong forms,
// surrogates and values above U+10FFFF.
struct LeadByte {
    int continuations = -1;  // -1: never starts a sequence
    unsigned char first_low = 0x80;
    unsigned char first_high = 0xBF;
    char32_t bits = 0;
};

LeadByte classify_lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {1, 0x80, 0xBF, static_cast<char32_t>(lead & 0x1Fu)};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return {2, low, high, static_cast<char32_t>(lead & 0x0Fu)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return {3, low, high, static_cast<char32_t>(lead & 0x07u)};
    }
    return {};
}

// The exact size of the UTF-8 form, so that decoding allocates once.
std::size_t utf8_size(const char16_t* units, std::size_t length) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (is_high_surrogate(unit) && i + 1 < length && is_low_surrogate(units[i + 1])) {
            size += 4;
            ++i;
        } else {
            size += 3;  // the unit itself, or U+FFFD in its place
        }
    }
    return size;
}

}  // namespace

std::string utf16_to_utf8(const char16_t* units, std::size_t max_units) {
    std::size_t length = 0;
    if (units != nullptr) {
        while (length < max_units && units[length] != u'\0') {
            ++length;
        }
    }
    std::string utf8;
    utf8.reserve(utf8_size(units, length));
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        char32_t code_point = unit;
        if (is_high_surrogate(unit) && i + 1 < length && is_low_surrogate(units[i + 1])) {
            code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(units[i + 1]) - 0xDC00);
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            code_point = REPLACEMENT_CHARACTER;
        }
        append_utf8(utf8, code_point);
    }
    return utf8;
}

std::u32string utf8_to_code_points(std::string_view utf8) {
    std::u32string code_points;
    code_points.reserve(utf8.size());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        ++i;
        if (lead < 0x80) {
            code_points.push_back(lead);
            continue;
        }
        const LeadByte form = classify_lead(lead);
        if (form.continuations < 0) {
            code_points.push_back(REPLACEMENT_CHARACTER);
            continue;
        }
        // Take continuation bytes while they fit; the first byte that does not
        // fit ends the ill-formed subpart and is read again as a new start.
        char32_t code_point = form.bits;
        int taken = 0;
        while (taken < form.continuations && i < size) {
            const auto byte = static_cast<unsigned char>(utf8[i]);
            const bool fits = taken == 0 ? is_continuation(byte, form.first_low, form.first_high)
                                         : is_continuation(byte);
            if (!fits) {
                break;
            }
            code_point = (code_point << 6) | (byte & 0x3Fu);
            ++taken;
            ++i;
        }
        code_points.push_back(taken == form.continuations ? code_point : REPLACEMENT_CHARACTER);
    }
    return code_points;
}

}  // namespace vantrel
