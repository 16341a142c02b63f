#pragma once

// What the fuzz targets share: a property that must hold, and a test of
// well-formed UTF-8 for the texts that the parsers hand on.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantrel::fuzz {

// Stops the run where a property fails, so that libFuzzer keeps the input.
inline void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF.
inline bool is_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > text.size()) {
            return false;
        }
        for (std::size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[at + next]);
            if ((byte & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (byte & 0x3F);
        }
        constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

// Page sizes that reach the overflow checks of a resident set in pages as
// well as the usual one.
inline constexpr std::uint64_t PAGE_SIZES[] = {4096, 0, 1, 65536, std::uint64_t{1} << 40};

// Whether `part` lies within `whole`'s bytes (a view into them, not a copy).
inline bool lies_within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace vantrel::fuzz
