#include "watch/text/lower_case.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "watch/text/utf16.hpp"
#include "watch/text/utf8_encode.hpp"

namespace vantrel {
namespace {

struct LowerRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint8_t stride;
};

struct MultiLower {
    char32_t code_point;
    std::uint8_t length;
    char32_t mapping[3];
};

struct CodePointRange {
    char32_t first;
    char32_t last;
};

#include "watch/text/lower_case_table.inc"

// The last entry whose first code point is not above code_point, or nullptr.
template <class Entry, std::size_t N>
const Entry* last_starting_at_or_before(const Entry (&table)[N], char32_t code_point) {
    const Entry* after =
        std::upper_bound(std::begin(table), std::end(table), code_point,
                         [](char32_t value, const Entry& entry) { return value < entry.first; });
    return after == std::begin(table) ? nullptr : after - 1;
}

template <std::size_t N>
bool in_ranges(const CodePointRange (&ranges)[N], char32_t code_point) {
    const CodePointRange* range = last_starting_at_or_before(ranges, code_point);
    return range != nullptr && code_point <= range->last;
}

char32_t simple_lower(char32_t code_point) {
    if (code_point < 0x80) {
        return code_point >= 'A' && code_point <= 'Z' ? code_point + 0x20 : code_point;
    }
    const LowerRun* run = last_starting_at_or_before(LOWER_RUNS, code_point);
    if (run == nullptr || code_point > run->last || (code_point - run->first) % run->stride != 0) {
        return code_point;
    }
    return static_cast<char32_t>(static_cast<std::int32_t>(code_point) + run->delta);
}

const MultiLower* multi_lower(char32_t code_point) {
    const MultiLower* entry = std::lower_bound(
        std::begin(MULTI_LOWER), std::end(MULTI_LOWER), code_point,
        [](const MultiLower& item, char32_t value) { return item.code_point < value; });
    return entry != std::end(MULTI_LOWER) && entry->code_point == code_point ? entry : nullptr;
}

bool is_case_ignorable(char32_t code_point) {
    return in_ranges(CASE_IGNORABLE_RANGES, code_point);
}

// Whether the nearest code point in the direction given that is not
// case-ignorable is cased. A code point that is both counts as ignorable, as
// ICU has it: a cased mark such as U+0345 is skipped, not taken for a letter.
bool next_significant_is_cased(const std::u32string& text, std::size_t from, bool forward) {
    std::size_t i = from;
    while (forward ? i + 1 < text.size() : i > 0) {
        i = forward ? i + 1 : i - 1;
        if (!is_case_ignorable(text[i])) {
            return in_ranges(CASED_RANGES, text[i]);
        }
    }
    return false;
}

// A capital sigma that ends a word: a cased letter before it and none after
// it, each seen past any case-ignorable code points.
bool is_final_sigma(const std::u32string& text, std::size_t at) {
    return next_significant_is_cased(text, at, false) && !next_significant_is_cased(text, at, true);
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}

void lower_ascii_in_place(std::string& text) {
    for (char& byte : text) {
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<char>(byte + ('a' - 'A'));
        }
    }
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
    if (is_ascii(utf8)) {
        std::string lowered(utf8);
        lower_ascii_in_place(lowered);
        return lowered;
    }
    const std::u32string text = utf8_to_code_points(utf8);
    std::string lowered;
    lowered.reserve(utf8.size() + utf8.size() / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t code_point = text[i];
        if (code_point == FINAL_SIGMA_CAPITAL && is_final_sigma(text, i)) {
            append_utf8(lowered, FINAL_SIGMA_SMALL);
        } else if (const MultiLower* multi = multi_lower(code_point)) {
            for (std::size_t k = 0; k < multi->length; ++k) {
                append_utf8(lowered, multi->mapping[k]);
            }
        } else {
            append_utf8(lowered, simple_lower(code_point));
        }
    }
    return lowered;
}

std::string lower_case_name_from_utf16(const char16_t* units, std::size_t max_units) {
    // Nearly every executable name is ASCII: lower it straight from the units,
    // into one string and without decoding.
    std::size_t length = 0;
    bool ascii = true;
    if (units != nullptr) {
        for (; length < max_units && units[length] != u'\0'; ++length) {
            ascii = ascii && units[length] < 0x80;
        }
    }
    if (!ascii) {
        return to_lower_full(utf16_to_utf8(units, max_units));
    }
    std::string name(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        name[i] = static_cast<char>(units[i]);
    }
    lower_ascii_in_place(name);
    return name;
}

std::string_view lower_case_unicode_version() {
    return UNICODE_VERSION;
}

}  // namespace vantrel
